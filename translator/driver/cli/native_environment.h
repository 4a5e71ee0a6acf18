// The parse pass's outside services for the native tool: files, the local time, a random bit.
#pragma once

#include "core/parse_environment.h"
#include "text/working_buffer.h"

namespace qf {

class FileIncludeReader : public IncludeReader {
 public:
  IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) override;
};

class SystemClock : public Clock {
 public:
  LocalTime now() override;
};

// The low bit of a fast-running clock, the nearest thing to the processor's time-stamp counter.
class ClockRandomBit : public RandomBit {
 public:
  int next() override;
};

// Whether `path` names something other than a file on disk: a folder, a device, a pipe. Such an
// input is refused before anything opens it; a path that names nothing is not one.
bool namesOtherThanAFile(const std::string& path);

enum class ScriptReadResult { kDone, kCannotRead, kNotAFile, kNoMemory };

// Reads a script file straight into a freshly allocated working buffer, at its start: one read
// into the pages the pass goes on to use, no copy in between. Only a file on disk is read: a pipe
// could make the run wait for a writer, a device could never end. `size` is the script's length.
ScriptReadResult readScriptIntoBuffer(const std::string& path, WorkingBuffer& buffer,
                                      std::uint32_t& size);

// Writes all bytes to an open file descriptor, in as few calls as the system allows.
bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t length);

}  // namespace qf
