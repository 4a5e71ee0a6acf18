#include "string_table.h"

namespace qfu::win32 {

std::wstring ResourceStringTable::load(unsigned id) {
  // 256 characters with the terminating zero: a longer entry is cut at 255, as the core
  // expects of every host.
  wchar_t buffer[256];
  const int length = LoadStringW(instance_, id, buffer, 256);
  return std::wstring(buffer, length > 0 ? length : 0);
}

}  // namespace qfu::win32
