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

// Bytes the sweep may read past the input's NUL and store past the output's end; the stores
// are cleared again.
inline constexpr std::size_t kBlockSize = 16;

// Compacts the text at `input` (ended by its first NUL) into `output`, which must lie behind
// the input in zero-filled memory with at least as many bytes free as the input has, plus
// kBlockSize; kBlockSize bytes after the NUL must be readable. Every line
// end of the input (CR LF, a lone LF or a lone CR) counts as one; the result has LF line ends,
// no empty line, no leading blanks and no final LF (except when the text ends inside a comment,
// where the sweep just stops). Returns the length written.
std::uint32_t compactScript(const std::uint8_t* input, std::uint8_t* output);

}  // namespace qf
