#include "driver/cli/native_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

namespace {

// Reads exactly `length` bytes; false on an error or a file that ends early.
bool readExactly(int descriptor, std::uint8_t* into, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::read(descriptor, into, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

ScriptReadResult readScriptIntoBuffer(const std::string& path, WorkingBuffer& buffer,
                                      std::uint32_t& size) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return ScriptReadResult::kCannotRead;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return ScriptReadResult::kCannotRead;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    std::vector<std::uint8_t> contents;
    if (!readWholeFile(path, contents)) return ScriptReadResult::kCannotRead;
    if (contents.size() > UINT32_MAX || !buffer.allocate(contents.size()))
      return ScriptReadResult::kNoMemory;
    std::copy(contents.begin(), contents.end(), buffer.data());
    size = static_cast<std::uint32_t>(contents.size());
    return ScriptReadResult::kDone;
  }
  const auto length = static_cast<std::uint64_t>(status.st_size);
  if (length > UINT32_MAX || !buffer.allocate(static_cast<std::size_t>(length))) {
    ::close(descriptor);
    return ScriptReadResult::kNoMemory;
  }
  const bool read = readExactly(descriptor, buffer.data(), static_cast<std::size_t>(length));
  ::close(descriptor);
  if (!read) return ScriptReadResult::kCannotRead;
  size = static_cast<std::uint32_t>(length);
  return ScriptReadResult::kDone;
}

bool writeAll(int descriptor, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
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
