// The lines of text 1 that may begin with a keyword of the define phase, as phase 1 wrote them.
//
// Phase 1 notes where a text-1 line starts with one of the letters those keywords begin with
// (d, e, u, s, l): at each line start of its own, behind a brace's block-open marker, and behind
// a block comment that leaves text 1 at a line start. The define phase then tests only those
// lines instead of sweeping over every byte of text 1 to find the line starts. The list is used
// only when it is complete: phase 1 clears `complete` at every construct that can start a line
// of text 1 some other way or write a keyword over one (text-macro and region lines, directive
// lines, includes, line continuations, marker bytes in the input); the define phase then sweeps
// as before.
#pragma once

#include <vector>

#include "text/char_class.h"
#include "text/working_buffer.h"

namespace qf {

// The first letters of define, enum, endscope, endlibrary, undef, setdef, scope, library and
// library_once.
inline constexpr ByteSet kKeywordLineLetters = {'d', 'e', 'u', 's', 'l'};

struct KeywordLines {
  std::vector<Position> starts;  // ascending; a position may repeat
  bool complete = true;
};

}  // namespace qf
