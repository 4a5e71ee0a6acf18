/*
 * Binds the three version.dll functions into a static table. versionDll binds once and returns
 * that table, or null if binding failed.
 */
#include "version_dll.h"

#include "system_dll.h"

namespace qfu::win32 {
namespace {

const VersionFunctions* bind() {
  static VersionFunctions table;
  const HMODULE dll = loadSystemDll(L"version.dll");
  if (!dll) return nullptr;
  const bool bound = QFU_BIND(dll, table, GetFileVersionInfoSizeW) &&
                     QFU_BIND(dll, table, GetFileVersionInfoW) &&
                     QFU_BIND(dll, table, VerQueryValueW);
  return bound ? &table : nullptr;
}

}  // namespace

const VersionFunctions* versionDll() {
  // This is set on the first call only, so a null result stays null for the whole run.
  static const VersionFunctions* const table = bind();
  return table;
}

}  // namespace qfu::win32
