// The parse pass's outside services for the native tool: files, the local time, a random bit.
#pragma once

#include "core/parse_environment.h"
#include "text/working_buffer.h"

namespace qf {

class FileIncludeReader : public IncludeReader {
 public:
  bool readFile(const std::string& path, std::vector<std::uint8_t>& contents) override;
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

// Reads a whole file. False when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& contents);

enum class ScriptReadResult { kDone, kCannotRead, kNoMemory };

// Reads a script file straight into a freshly allocated working buffer, at its start: one read
// into the pages the pass goes on to use, no copy in between. A file whose size is unknown in
// advance (a pipe) is read whole first and copied in. `size` is the script's length.
ScriptReadResult readScriptIntoBuffer(const std::string& path, WorkingBuffer& buffer,
                                      std::uint32_t& size);

// Writes all bytes to an open file descriptor, in as few calls as the system allows.
bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t length);

}  // namespace qf
