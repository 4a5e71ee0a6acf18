// The functions of winhttp.dll that the downloader calls, bound once from the system folder's
// copy (system_dll.h says why). Fields and exports share their names.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

namespace qfu::win32 {

struct WinHttpFunctions {
  decltype(&::WinHttpCloseHandle) WinHttpCloseHandle;
  decltype(&::WinHttpConnect) WinHttpConnect;
  decltype(&::WinHttpCrackUrl) WinHttpCrackUrl;
  decltype(&::WinHttpOpen) WinHttpOpen;
  decltype(&::WinHttpOpenRequest) WinHttpOpenRequest;
  decltype(&::WinHttpQueryHeaders) WinHttpQueryHeaders;
  decltype(&::WinHttpQueryDataAvailable) WinHttpQueryDataAvailable;
  decltype(&::WinHttpReadData) WinHttpReadData;
  decltype(&::WinHttpReceiveResponse) WinHttpReceiveResponse;
  decltype(&::WinHttpSendRequest) WinHttpSendRequest;
  decltype(&::WinHttpSetOption) WinHttpSetOption;
  decltype(&::WinHttpSetTimeouts) WinHttpSetTimeouts;
};

// The table, bound at the first call (after crypt32.dll, which wine's winhttp loads by name for its
// first secure connection); null when the DLL or one of its functions is missing.
const WinHttpFunctions* winHttpDll();

}  // namespace qfu::win32
