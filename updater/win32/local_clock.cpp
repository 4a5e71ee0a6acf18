/*
 * Formats the local time as "YYYY-MM-DD hh:mm:ss" for the run's log, using GetLocalTime and
 * swprintf.
 */
#include "local_clock.h"

#include <windows.h>

#include <cwchar>

namespace qfu::win32 {

std::wstring Win32Clock::localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // 32 characters leave room for the 19 characters of the format and the terminating zero.
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02u %02u:%02u:%02u",
                static_cast<unsigned>(now.wYear), static_cast<unsigned>(now.wMonth),
                static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wHour),
                static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond));
  return text;
}

}  // namespace qfu::win32
