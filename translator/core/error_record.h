// The error record of a critical script error, and the exception that carries it.
//
// A phase that meets a critical error fills the record and throws CriticalError; the phase
// never continues. The driver catches it, lets the host show the report, and the run ends with
// exit code 1 without writing anything or touching the archive.
#pragma once

#include <cstdint>
#include <exception>

namespace qf {

struct ErrorEntry {
  const char* message = nullptr;  // one of the fixed messages; null when the entry is unused
  std::uint32_t start = 0;        // working-buffer position of the first offending byte
  std::uint32_t end = 0;          // working-buffer position after the last offending byte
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
