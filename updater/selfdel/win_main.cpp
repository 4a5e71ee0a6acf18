// QFU_selfdel.exe: a program without windows that puts a new updater in the place of the one
// that started it (hand_over.h); the hand-over's result is the exit code.
#include <windows.h>

#include "hand_over_win32.h"
#include "updater/selfdel/hand_over.h"

namespace {

// The program lives in the package folder, where a hostile site may have left files, and it
// imports only kernel32 and the C runtime, both known DLLs that the loader takes from the
// system. Anything loaded later (by CreateProcessW's helpers, say) comes from the system folder
// only where the system knows SetDefaultDllDirectories (Windows 8, Windows 7 with its update),
// else at least not from the current folder.
void hardenDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefaultDllDirectories =
      kernel ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                   reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
             : nullptr;
  if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hardenDllSearch();
  qfu::selfdel::Win32HandOverPlatform platform;
  return qfu::selfdel::runHandOver(GetCommandLineW(), platform);
}
