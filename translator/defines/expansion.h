// Parse phase 3: copies the marked text 1 into text 2, 4 bytes behind it, replacing every use of
// a define by its value with the arguments put in for the parameters; carries out setdef and
// undef in text order, decides conditional blocks, raises #error, builds format blocks, and
// relinks the block markers of the copy for phase 4.
#pragma once

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/source_map.h"
#include "defines/define_phase.h"
#include "defines/define_table.h"
#include "text/working_buffer.h"

namespace qf {

struct ExpandedText {
  Position start = 0;  // text 2: 4 bytes behind the NUL of the marked text 1, or where asked
  Position end = 0;    // after its last byte; four zero bytes follow
};

// Runs phase 3 over the text phase 2 marked, with its table (whose values setdef and undef
// change). WEATHER_ON_MARS takes
// its bit from `random` (0 without one). Throws CriticalError, shown against text 1, with every
// argument terminator it had replaced put back.
// `map`, when given, learns where each run of text 2 is read from. `at`, when given, is where
// text 2 starts instead: behind text 1's gap, with every byte from there on free to overwrite
// (it may hold old bytes).
ExpandedText expandDefines(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                           RandomBit* random, SourceMap* map = nullptr, Position at = kNoPosition);

}  // namespace qf
