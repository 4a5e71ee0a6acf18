/*
 * Binds InitCommonControlsEx once from comctl32.dll, after user32.dll is bound because comctl32
 * imports it; any failure leaves the table null for every later call.
 */
#include "comctl32_dll.h"

#include "system_dll.h"
#include "user32_dll.h"

namespace qfu::win32 {
namespace {

const Comctl32Functions* bind() {
  if (!user32Dll()) return nullptr;
  static Comctl32Functions table;
  const HMODULE dll = loadSideBySideDll(L"comctl32.dll");
  if (!dll) return nullptr;
  const bool bound = QFU_BIND(dll, table, InitCommonControlsEx);
  return bound ? &table : nullptr;
}

}  // namespace

const Comctl32Functions* comctl32Dll() {
  static const Comctl32Functions* const table = bind();
  return table;
}

}  // namespace qfu::win32
