// Texts that define records point at but that do not stand in the working text: the names and
// values of the predefined defines, and the numbers of enum items. Each text is stored once,
// followed by its terminator, in chunks that never move, so the pointers stay valid while the
// table lives. A zero byte follows each terminator, so a scan that runs past a terminator stops
// at a NUL as it would at the end of the working text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qf {

class ValueTexts {
 public:
  // Stores bytes[0..length) and the terminator byte after them; returns the stored first byte.
  std::uint8_t* add(const void* bytes, std::size_t length, std::uint8_t terminator);

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;  // zero-filled
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Chunk> chunks_;
};

}  // namespace qf
