/*
 * Binds WinVerifyTrust from wintrust.dll once, after crypt32.dll, and caches either the table or
 * null.
 */
#include "wintrust_dll.h"

#include "crypt32_dll.h"
#include "system_dll.h"

namespace qfu::win32 {
namespace {

const WinTrustFunctions* bind() {
  // A missing crypt32 table makes this table null, and the trust check then refuses every file.
  if (!crypt32Dll()) return nullptr;
  static WinTrustFunctions table;
  const HMODULE dll = loadSystemDll(L"wintrust.dll");
  if (!dll) return nullptr;
  const bool bound = QFU_BIND(dll, table, WinVerifyTrust);
  return bound ? &table : nullptr;
}

}  // namespace

const WinTrustFunctions* winTrustDll() {
  static const WinTrustFunctions* const table = bind();
  return table;
}

}  // namespace qfu::win32
