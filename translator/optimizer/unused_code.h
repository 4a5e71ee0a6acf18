// Unused code removal: the second step of the optimizer pass.
//
// Works on the compacted text (LF line ends, one blank between words). The roots are the
// functions that take no arguments; a function or global stays when its name occurs as a word,
// outside string literals, in the body of a function that stays. Everything else goes.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "text/working_buffer.h"

namespace qf {

struct RemovalResult {
  bool layoutRecognised = false;  // false: the text is no map script and was left alone
  std::uint32_t length = 0;       // bytes of the reduced text
  std::uint32_t functionsRemoved = 0;
  std::uint32_t globalsRemoved = 0;
};

// Reduces the compacted text text[0..length), which a NUL follows as compaction leaves it, in
// place: the kept stretches move forward over the removed ones, and a NUL ends the shorter text.
// When the text does not have the layout of a map script (optional native declarations,
// `globals`, one declaration a line, `endglobals`, then only functions and native declarations),
// nothing is written and layoutRecognised is false.
// The removal's tables (a few bytes for every declaration, reserved for up to one per 256
// bytes of text) come from `tables`.
RemovalResult removeUnusedCode(std::uint8_t* text, std::uint32_t length,
                               std::pmr::memory_resource* tables = std::pmr::new_delete_resource());

}  // namespace qf
