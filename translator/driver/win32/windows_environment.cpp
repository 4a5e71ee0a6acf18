#include "windows_environment.h"

#include <windows.h>
#include <x86intrin.h>

namespace qf::win32 {

bool WindowsIncludeReader::readFile(const std::string& path, std::vector<std::uint8_t>& contents) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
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
  return read;
}

LocalTime LocalClock::now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return LocalTime{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

int TimeStampRandomBit::next() { return static_cast<int>(__rdtsc() & 1); }

}  // namespace qf::win32
