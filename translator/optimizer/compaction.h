// Script compaction: the first step of the optimizer pass.
//
// One forward sweep copies the script while dropping what the game's script compiler does not
// need: comments, empty lines, the CR of line ends, indentation, spaces that separate no two
// words, and string concatenations that add nothing. String literals are copied byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/working_buffer.h"

namespace qf {

// Bytes the sweep may read past the text's NUL.
inline constexpr std::size_t kBlockSize = 16;

// Compacts the text at `text` (ended by its first NUL) in place: the result is written from the
// text's start and ends at a NUL; the input's bytes behind it stay, and so does every byte from
// the input's NUL on. kBlockSize bytes after the NUL must be readable. Every line
// end of the input (CR LF, a lone LF or a lone CR) counts as one; the result has LF line ends,
// no empty line, no leading blanks and no final LF (except when the text ends inside a comment,
// where the sweep just stops).
struct Compaction {
  std::uint32_t length = 0;  // bytes written
  std::uint32_t read = 0;    // bytes read before the input's NUL
};
Compaction compactScript(std::uint8_t* text);

}  // namespace qf
