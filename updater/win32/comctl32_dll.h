// The functions of comctl32.dll that the progress window calls for its bar's class, bound once
// from the system folder's copy (system_dll.h says why). Fields and exports share their names.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace qfu::win32 {

struct Comctl32Functions {
  decltype(&::InitCommonControlsEx) InitCommonControlsEx;
};

// The table, bound at the first call (after user32.dll, which it imports); null when the DLL or one
// of its functions is missing.
const Comctl32Functions* comctl32Dll();

}  // namespace qfu::win32
