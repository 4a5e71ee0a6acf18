#include "preprocessor/guard_list.h"

#include <cstring>

namespace qf::preprocessor {

GuardList::GuardList() : area_(kAreaSize, 0) {}

bool GuardList::contains(const std::uint8_t* name, std::size_t length) const {
  const std::uint8_t* entry = area_.data();
  while (*entry != 0) {
    const std::size_t entryLength = std::strlen(reinterpret_cast<const char*>(entry));
    if (entryLength == length && std::memcmp(entry, name, length) == 0) return true;
    entry += entryLength + 1;
  }
  return false;
}

bool GuardList::add(const std::uint8_t* name, std::size_t length) {
  // The name, its NUL and the empty name that ends the list.
  if (length == 0 || length + 2 > kAreaSize - used_) return false;
  std::memcpy(area_.data() + used_, name, length);
  used_ += length + 1;  // the NUL and the list's end are zero already
  return true;
}

}  // namespace qf::preprocessor
