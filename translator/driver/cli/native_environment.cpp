#include "driver/cli/native_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace qf {

namespace {

enum class Opened { kFile, kMissing, kNotAFile };

// Opens `path` for reading when it is a file on disk. stat comes first, so a folder, a device or
// a pipe is refused without being opened (opening a pipe waits for a writer; opening a device
// may do something); the open does not block either, and fstat confirms what was opened, in case
// something else took the file's place in between.
Opened openFile(const std::string& path, int& descriptor, struct stat& status) {
  if (::stat(path.c_str(), &status) != 0) return Opened::kMissing;
  if (!S_ISREG(status.st_mode)) return Opened::kNotAFile;
  descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return Opened::kMissing;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return Opened::kNotAFile;
  }
  return Opened::kFile;
}

// Reads an open file to its end, which a file on disk has. False on a read error.
bool readToEnd(int descriptor, std::vector<std::uint8_t>& contents) {
  std::uint8_t block[1 << 16];
  for (;;) {
    const ssize_t got = ::read(descriptor, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    contents.insert(contents.end(), block, block + got);
  }
}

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

bool namesOtherThanAFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

ScriptReadResult readScriptIntoBuffer(const std::string& path, WorkingBuffer& buffer,
                                      std::uint32_t& size) {
  int descriptor = -1;
  struct stat status {};
  switch (openFile(path, descriptor, status)) {
    case Opened::kFile:
      break;
    case Opened::kMissing:
      return ScriptReadResult::kCannotRead;
    case Opened::kNotAFile:
      return ScriptReadResult::kNotAFile;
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

IncludeRead FileIncludeReader::readFile(const std::string& path,
                                        std::vector<std::uint8_t>& contents) {
  int descriptor = -1;
  struct stat status {};
  switch (openFile(path, descriptor, status)) {
    case Opened::kFile:
      break;
    case Opened::kMissing:
      return IncludeRead::kNotFound;
    case Opened::kNotAFile:
      return IncludeRead::kNotAFile;
  }
  contents.clear();
  contents.reserve(static_cast<std::size_t>(status.st_size));
  const bool read = readToEnd(descriptor, contents);
  ::close(descriptor);
  return read ? IncludeRead::kDone : IncludeRead::kNotFound;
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
