// The error record of a critical script error, and the exception that carries it.
//
// A phase that meets a critical error fills the record and throws CriticalError; the phase
// never continues. The driver catches it, lets the host show the report, and the run ends with
// exit code 1 without writing anything or touching the archive.
#pragma once

#include <cstdint>
#include <exception>

namespace qf {

// A working-buffer position that is none.
inline constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

struct ErrorEntry {
  const char* message = nullptr;  // one of the fixed messages; null when the entry is unused
  std::uint32_t start = 0;        // working-buffer position of the first offending byte
  std::uint32_t end = 0;          // working-buffer position after the last offending byte

  // Where the offending text came from, for reports that name the source file (see
  // parse/source_map.h). Left unset, the span's start is looked up.
  std::uint32_t origin = kNoPosition;  // a position in the script, text 1 or text 2
  std::int32_t originFile = -1;        // >= 0: `origin` is a byte offset in that source file
  std::uint32_t originLength = 0;      // bytes of the offending text there; 0: the span's length
  // Phase 3: the offending text lies in a define's value; the use in text 1 whose expansion
  // led there, and the define's name in text 1.
  std::uint32_t expansionUse = kNoPosition;
  std::uint32_t expansionName = kNoPosition;
  // The phase wrote the offending text itself: the origin is only the nearest source place.
  bool written = false;
};

struct ErrorRecord {
  ErrorEntry entries[2];           // entries[1] only when the error points at two places
  std::uint32_t displayStart = 0;  // the shown text runs from here to the first NUL

  int entryCount() const { return entries[1].message ? 2 : 1; }
};

class CriticalError : public std::exception {
 public:
  explicit CriticalError(const ErrorRecord& record) : record_(record) {}
  const char* what() const noexcept override { return record_.entries[0].message; }
  const ErrorRecord& record() const { return record_; }

 private:
  ErrorRecord record_;
};

// The messages of critical errors that do not belong to one phase.
inline constexpr const char kMessageTextOutgrowsBuffer[] =
    "[20] Critical error: text outgrows the working buffer";

}  // namespace qf
