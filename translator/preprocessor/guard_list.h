// The guard list: the names recorded by `#guard` lines in one run, kept in one fixed area.
//
// Names lie one after the other, each ended by a NUL, and the list is ended by an empty name,
// so the area always keeps one byte for that end. A name that does not fit is refused (the
// scanner raises a critical error); nothing is ever cut or written past the area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf::preprocessor {

class GuardList {
 public:
  static constexpr std::size_t kAreaSize = 65536;

  GuardList();

  // Whether `name` (length bytes, an identifier) was recorded before.
  bool contains(const std::uint8_t* name, std::size_t length) const;
  // Records `name`. False, with the list unchanged, when it does not fit in the area.
  bool add(const std::uint8_t* name, std::size_t length);

 private:
  std::vector<std::uint8_t> area_;  // kAreaSize bytes, zero beyond the last name
  std::size_t used_ = 0;            // bytes taken by the names and their NULs
};

}  // namespace qf::preprocessor
