#include "driver/cli/native_environment.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qf {

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& contents) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  contents.clear();
  std::uint8_t block[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t read = std::fread(block, 1, sizeof block, file);
    contents.insert(contents.end(), block, block + read);
    if (read < sizeof block) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  return ok;
}

bool FileIncludeReader::readFile(const std::string& path, std::vector<std::uint8_t>& contents) {
  return readWholeFile(path, contents);
}

LocalTime SystemClock::now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

int ClockRandomBit::next() {
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return static_cast<int>(ticks & 1);
}

}  // namespace qf
