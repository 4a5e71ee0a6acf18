// standin: takes the place of the programs the updater downloads and starts (the self-delete
// program, the patcher, the successor), for the end-to-end tests under wine. It records how it
// was started, into "<its own file>.record" beside itself, and ends:
//
//   command=<its command line exactly as the system handed it over>
//   folder=<its current folder>
//
// in UTF-8 with CR LF. It waits a moment before it records, so that a caller that does not
// wait for it shows its next window before the record appears. The record is written under
// another name and renamed into place, so that a test polling for it never reads half of it.
#include <windows.h>

#include <string>

namespace {

constexpr DWORD kRecordDelayMilliseconds = 2000;

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::wstring ownPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::wstring currentFolder() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Sleep(kRecordDelayMilliseconds);
  const std::string record =
      "command=" + utf8(GetCommandLineW()) + "\r\nfolder=" + utf8(currentFolder()) + "\r\n";
  const std::wstring path = ownPath() + L".record";
  const std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
      written == record.size();
  CloseHandle(file);
  if (!wrote || !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return 3;
  return 0;
}
