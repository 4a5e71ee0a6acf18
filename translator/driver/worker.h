// The worker's run: open the archive, read war3map.j, run the pass, write the result file,
// replace the script in the archive, compact and close. Written once for every platform; the
// host shows status, message boxes and the error report.
#pragma once

#include <string>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/status.h"
#include "driver/archive.h"
#include "driver/run_settings.h"
#include "program_version.h"
#include "text/working_buffer.h"

namespace qf {

inline constexpr const char kArchivedScriptName[] = "war3map.j";
inline constexpr const char kAttributesFileName[] = "(attributes)";
inline constexpr const char kMessageBoxCaption[] = "Quillforge " QF_VERSION_TEXT;

inline constexpr const char kMessageCannotOpenArchive[] = "Error: cannot open archive";
inline constexpr const char kMessageCannotFindScript[] = "Error: cannot find war3map.j";
inline constexpr const char kMessageCannotReadScript[] = "Error: cannot read war3map.j";
inline constexpr const char kMessageNoMemory[] = "Error: not enough memory for the script";
inline constexpr const char kMessageCannotWriteResult[] = "Error: cannot write the result file";
inline constexpr const char kMessageCannotUpdateArchive[] = "Error: cannot update archive";
inline constexpr const char kMessageMapPathTooLong[] = "Error: map path too long";
inline constexpr const char kMessageCannotWriteNameMap[] = "Error: cannot write the name map";

// What the worker needs from its host besides status.
class WorkerHost : public StatusSink {
 public:
  // Shows an archive or file error (message box with kMessageBoxCaption, error icon) and
  // returns when the user has dismissed it.
  virtual void showRunError(const char* message) = 0;
  // Shows the error report for a critical script error and returns when the user closes it.
  // The buffer holds the texts as far as they were produced; the host may rewrite the shown
  // text in place.
  virtual void showCriticalError(const ErrorRecord& record, WorkingBuffer& buffer) = 0;
  // Says what the run wants the user to know besides its result (names that name shortening
  // left alone for a computed name); the Windows program leaves that to the name map.
  virtual void showNote(const std::string& note) { (void)note; }
};

// Writes `length` bytes to the file `path`, replacing a regular file of that name; a device or
// pipe of that name is written to as it is. False on failure.
bool writeWholeFile(const std::string& path, const std::uint8_t* bytes, std::size_t length);

// Runs the whole task. Returns the exit code: 0 when the archive holds the result, 1 after an
// archive error or a critical script error (both already shown through the host). Nothing in
// the archive changes unless the result file was written completely.
int runWorker(const RunSettings& settings, const ParseEnvironment& environment, Archive& archive,
              WorkerHost& host);

}  // namespace qf
