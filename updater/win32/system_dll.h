// How the updater gets at system DLLs. A hostile site can leave files in the package folder,
// and the loader looks in a program's own folder first for any DLL that is not one of the
// system's known DLLs: a version.dll there would run inside the next QFupdate.exe. So the
// program imports nothing but kernel32 and the C runtime (both known DLLs), and every other
// system DLL is loaded at run time from the system folder (comctl32 by its name, so that the
// manifest's side-by-side version 6 is the one loaded; the others by their full path), its
// functions called
// through a table bound once (user32_dll.h, comctl32_dll.h, version_dll.h, winhttp_dll.h,
// wintrust_dll.h, crypt32_dll.h). The build links none of their import libraries, so a direct
// call does not link.
#pragma once

#include <windows.h>

namespace qfu::win32 {

// Leaves the program's folder and the current folder out of every later DLL search: the system
// folder only where the system knows SetDefaultDllDirectories (Windows 8, Windows 7 with its
// update), else at least no current folder. First thing the program does.
void hardenDllSearch();

// Loads `name` ("version.dll") from the system folder by its full path; null when it cannot.
HMODULE loadSystemDll(const wchar_t* name);

// Loads `name` ("comctl32.dll") by its name, so that the program's manifest can redirect it to
// the side-by-side copy it asks for (version 6 of the common controls; the system folder holds
// version 5), with the search otherwise kept to the system folder. Where the system cannot
// keep the search there, by its full path in the system folder, as loadSystemDll.
HMODULE loadSideBySideDll(const wchar_t* name);

// Loads every system DLL the updater calls, each before the DLLs that load it by name behind
// our back (wine's user32 imports version.dll; its winhttp loads crypt32.dll when it first
// needs it, looking in the program's folder first whatever the search settings say). Once a
// DLL of a name is loaded, the loader takes that copy for the name. False when one is missing.
bool loadSystemDlls();

// The export `name` of `dll` as a pointer of the slot's type; false when there is none.
template <typename Function>
bool bindFunction(HMODULE dll, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return slot != nullptr;
}

}  // namespace qfu::win32

// Binds `table.function` to the export of the same name. The name is expanded before it is
// spelled, so that a function the headers rename per build (GetWindowLongPtrW is
// GetWindowLongW in the 32-bit one) is looked up under the name the DLL exports.
#define QFU_SPELLED(name) #name
#define QFU_BIND(dll, table, function) \
  ::qfu::win32::bindFunction(dll, QFU_SPELLED(function), (table).function)
