#include "hand_over_win32.h"

#include <windows.h>

#include <vector>

namespace qfu::selfdel {

ReplaceResult Win32HandOverPlatform::replaceFile(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ReplaceResult::kReplaced;
  }
  switch (GetLastError()) {
    // Windows refuses to replace the file of a running program with "access denied", and one
    // that another program holds open without delete sharing with a sharing violation (wine
    // says "access denied" for both).
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ReplaceResult::kInUse;
    default:
      return ReplaceResult::kFailed;
  }
}

bool Win32HandOverPlatform::startProgram(const std::wstring& commandLine,
                                         const std::wstring& currentFolder) {
  // No application name: the program is the command line's first, quoted part. CreateProcessW
  // may write into the command line, so it gets a copy of its own. Nothing is inherited.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      currentFolder.c_str(), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void Win32HandOverPlatform::sleep(std::uint32_t milliseconds) { Sleep(milliseconds); }

std::uint64_t Win32HandOverPlatform::milliseconds() { return GetTickCount64(); }

bool Win32HandOverPlatform::removeFile(const std::wstring& path) {
  return DeleteFileW(path.c_str()) != 0;
}

}  // namespace qfu::selfdel
