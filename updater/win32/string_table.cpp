#include "string_table.h"

#include "user32_dll.h"

namespace qfu::win32 {

std::wstring ResourceStringTable::load(unsigned id) {
  // 256 characters with the terminating zero: a longer entry is cut at 255, as the core
  // expects of every host.
  const User32Functions* user32 = user32Dll();
  if (!user32) return std::wstring();
  wchar_t buffer[256];
  const int length = user32->LoadStringW(instance_, id, buffer, 256);
  return std::wstring(buffer, length > 0 ? length : 0);
}

}  // namespace qfu::win32
