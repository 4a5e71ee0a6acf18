// The parse pass's outside services for the native tool: files, the local time, a random bit.
#pragma once

#include "core/parse_environment.h"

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

}  // namespace qf
