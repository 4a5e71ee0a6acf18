#include "process_starter.h"

#include <windows.h>

#include <vector>

namespace qfu::win32 {

bool Win32ProcessStarter::start(const std::wstring& commandLine, const std::wstring& currentFolder,
                                bool wait) {
  // No application name: the program is the command line's first (quoted) part. CreateProcessW
  // may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &process))
    return false;
  if (wait) WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace qfu::win32
