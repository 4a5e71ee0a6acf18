/*
 * Binds the winhttp.dll functions used for downloads into a static table, once crypt32.dll is
 * bound. winHttpDll does this once and caches the result, null included.
 */
#include "winhttp_dll.h"

#include "crypt32_dll.h"
#include "system_dll.h"

namespace qfu::win32 {
namespace {

const WinHttpFunctions* bind() {
  // Without crypt32, winhttp.dll is never loaded, so the downloader gets no table.
  if (!crypt32Dll()) return nullptr;
  static WinHttpFunctions table;
  const HMODULE dll = loadSystemDll(L"winhttp.dll");
  if (!dll) return nullptr;
  const bool bound =
      QFU_BIND(dll, table, WinHttpCloseHandle) && QFU_BIND(dll, table, WinHttpConnect) &&
      QFU_BIND(dll, table, WinHttpCrackUrl) && QFU_BIND(dll, table, WinHttpOpen) &&
      QFU_BIND(dll, table, WinHttpOpenRequest) && QFU_BIND(dll, table, WinHttpQueryHeaders) &&
      QFU_BIND(dll, table, WinHttpQueryDataAvailable) && QFU_BIND(dll, table, WinHttpReadData) &&
      QFU_BIND(dll, table, WinHttpReceiveResponse) && QFU_BIND(dll, table, WinHttpSendRequest) &&
      QFU_BIND(dll, table, WinHttpSetOption) && QFU_BIND(dll, table, WinHttpSetTimeouts);
  return bound ? &table : nullptr;
}

}  // namespace

const WinHttpFunctions* winHttpDll() {
  // The result is cached after the first call, and a failed bind is never retried.
  static const WinHttpFunctions* const table = bind();
  return table;
}

}  // namespace qfu::win32
