#include "system_dll.h"

#include <string>

#include "comctl32_dll.h"
#include "crypt32_dll.h"
#include "user32_dll.h"
#include "version_dll.h"
#include "winhttp_dll.h"
#include "wintrust_dll.h"

namespace qfu::win32 {

void hardenDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  SetDefaultDllDirectoriesFunction setDefaultDllDirectories = nullptr;
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel && bindFunction(kernel, "SetDefaultDllDirectories", setDefaultDllDirectories) &&
      setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return;
  SetDllDirectoryW(L"");
}

HMODULE loadSystemDll(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  // The flag makes the DLL's own imports come from the system folder as well. A system without
  // SetDefaultDllDirectories refuses it as an invalid parameter; there the altered search looks
  // for them beside the DLL first, which is the same folder.
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll && GetLastError() == ERROR_INVALID_PARAMETER)
    dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return dll;
}

HMODULE loadSideBySideDll(const wchar_t* name) {
  // A name alone is first looked up in the activation context that the manifest made; only
  // then is the search path used, and the flag keeps that to the system folder.
  HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!dll && GetLastError() == ERROR_INVALID_PARAMETER) dll = loadSystemDll(name);
  return dll;
}

bool loadSystemDlls() {
  // Each table loads the DLLs its own DLL needs first (user32: version; winhttp and wintrust:
  // crypt32; comctl32: user32); this order only keeps that visible.
  return versionDll() && crypt32Dll() && winTrustDll() && winHttpDll() && user32Dll() &&
         comctl32Dll();
}

}  // namespace qfu::win32
