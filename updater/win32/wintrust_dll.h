// The functions of wintrust.dll that the trust check calls, bound once from the system
// folder's copy (system_dll.h says why). Fields and exports share their names.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wintrust.h>

namespace qfu::win32 {

struct WinTrustFunctions {
  decltype(&::WinVerifyTrust) WinVerifyTrust;
};

// The table, bound at the first call (after crypt32.dll, which it imports); null when the DLL or
// one of its functions is missing.
const WinTrustFunctions* winTrustDll();

}  // namespace qfu::win32
