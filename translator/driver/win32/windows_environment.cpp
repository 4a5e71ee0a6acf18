#include "windows_environment.h"

#include <windows.h>
#include <x86intrin.h>

namespace qf::win32 {

// Only a disk file is read. A folder is known by its attributes (CreateFileA would refuse it like
// a missing file); a device (CON, NUL, COM1) or a pipe opens, and GetFileType tells it apart
// before anything is read from it.
IncludeRead WindowsIncludeReader::readFile(const std::string& path,
                                           std::vector<std::uint8_t>& contents) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return IncludeRead::kNotAFile;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return IncludeRead::kNotFound;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return IncludeRead::kNotAFile;
  }
  LARGE_INTEGER size;
  bool read = GetFileSizeEx(file, &size) && size.QuadPart < 0x7FFFFFFF;
  if (read) {
    contents.assign(static_cast<std::size_t>(size.QuadPart), 0);
    DWORD got = 0;
    read = contents.empty() ||
           (ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &got, nullptr) &&
            got == contents.size());
  }
  CloseHandle(file);
  return read ? IncludeRead::kDone : IncludeRead::kNotFound;
}

LocalTime LocalClock::now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return LocalTime{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

int TimeStampRandomBit::next() { return static_cast<int>(__rdtsc() & 1); }

}  // namespace qf::win32
