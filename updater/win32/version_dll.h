// The functions of version.dll that the version reader calls, bound once from the system
// folder's copy (system_dll.h says why). Fields and exports share their names.
#pragma once

#include <windows.h>

namespace qfu::win32 {

struct VersionFunctions {
  decltype(&::GetFileVersionInfoSizeW) GetFileVersionInfoSizeW;
  decltype(&::GetFileVersionInfoW) GetFileVersionInfoW;
  decltype(&::VerQueryValueW) VerQueryValueW;
};

// The table, bound at the first call; null when the DLL or one of its functions
// is missing.
const VersionFunctions* versionDll();

}  // namespace qfu::win32
