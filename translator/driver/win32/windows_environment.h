// The parse pass's outside services on Windows: included files, the local time, and a random
// bit from the processor's time-stamp counter.
#pragma once

#include "core/parse_environment.h"

namespace qf::win32 {

class WindowsIncludeReader : public IncludeReader {
 public:
  IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) override;
};

class LocalClock : public Clock {
 public:
  LocalTime now() override;
};

class TimeStampRandomBit : public RandomBit {
 public:
  int next() override;
};

}  // namespace qf::win32
