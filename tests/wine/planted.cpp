// planted: a DLL that a hostile update site could leave in the package folder under the name of
// a system DLL (version.dll, winhttp.dll, ...), for the end-to-end tests under wine
// (tests/wine/updater_hardening_cases.py). Whenever a process loads it, it writes
// "<its own file>.loaded" beside itself, naming that process; the updater must never load it.
// It exports nothing: a program that imports from the DLL it stands for cannot use it, but wine
// loads it all the same (a missing import is given a stub), and its DllMain runs first.
#include <windows.h>

#include <string>

namespace {

std::wstring modulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// UTF-8 of `text`, so that the test can read any path the marker names.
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

void writeMarker(HMODULE self) {
  const std::wstring marker = modulePath(self) + L".loaded";
  const std::string process = "process=" + utf8(modulePath(nullptr)) + "\r\n";
  // Appended, so that loads by several processes all show.
  HANDLE file = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, process.data(), static_cast<DWORD>(process.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) writeMarker(instance);
  return TRUE;
}
