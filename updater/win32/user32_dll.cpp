/*
 * Binds the user32 functions into one static table through the system-folder loader, but only
 * after version.dll is bound. user32Dll runs the binding once and gives every caller the same
 * table, or the same null.
 */
#include "user32_dll.h"

#include "system_dll.h"
#include "version_dll.h"

namespace qfu::win32 {
namespace {

const User32Functions* bind() {
  // If version.dll cannot be bound, user32.dll is never loaded, and the whole table is
  // unavailable.
  if (!versionDll()) return nullptr;
  // It is static so that the returned pointer stays valid after bind returns.
  static User32Functions table;
  const HMODULE dll = loadSystemDll(L"user32.dll");
  if (!dll) return nullptr;
  // The chain stops at the first export that QFU_BIND fails on, and a partly filled table is never
  // returned.
  const bool bound =
      QFU_BIND(dll, table, CheckDlgButton) && QFU_BIND(dll, table, CreateWindowExW) &&
      QFU_BIND(dll, table, DefWindowProcW) && QFU_BIND(dll, table, DialogBoxParamW) &&
      QFU_BIND(dll, table, DispatchMessageW) && QFU_BIND(dll, table, EndDialog) &&
      QFU_BIND(dll, table, GetDesktopWindow) && QFU_BIND(dll, table, GetWindowLongPtrW) &&
      QFU_BIND(dll, table, GetWindowRect) && QFU_BIND(dll, table, InvalidateRect) &&
      QFU_BIND(dll, table, IsDlgButtonChecked) && QFU_BIND(dll, table, LoadCursorW) &&
      QFU_BIND(dll, table, LoadIconW) && QFU_BIND(dll, table, LoadStringW) &&
      QFU_BIND(dll, table, MessageBoxW) && QFU_BIND(dll, table, PeekMessageW) &&
      QFU_BIND(dll, table, PostQuitMessage) && QFU_BIND(dll, table, RegisterClassW) &&
      QFU_BIND(dll, table, SendDlgItemMessageW) && QFU_BIND(dll, table, SendMessageW) &&
      QFU_BIND(dll, table, SetDlgItemTextW) && QFU_BIND(dll, table, SetWindowLongPtrW) &&
      QFU_BIND(dll, table, SetWindowTextW) && QFU_BIND(dll, table, TranslateMessage) &&
      QFU_BIND(dll, table, UpdateWindow);
  return bound ? &table : nullptr;
}

}  // namespace

const User32Functions* user32Dll() {
  // This is initialised once, thread-safely by the language rules. A failed bind is not retried,
  // so every later call also gets null.
  static const User32Functions* const table = bind();
  return table;
}

}  // namespace qfu::win32
