// Parse phase 4, syntax translation: reads text 2 in one forward sweep and writes text 3 behind
// it, plain JASS with the vJass block keywords. Brace blocks get their closing keywords written
// over their close markers ahead of the sweep, C-like statements and definitions become JASS
// ones, loose globals get globals blocks of their own, and every function body is collected so
// that its locals (and the temporaries the rewriting needs) come first.
#pragma once

#include "core/error_record.h"
#include "expansion/expander.h"
#include "preprocessor/region_table.h"
#include "text/working_buffer.h"

namespace qf {

struct Text3 {
  Position start = 0;  // where the translation was told to write it (see below)
  Position end = 0;    // after its last byte; no final CR LF; a zero byte follows
};

inline constexpr const char kMessageUnknownBlock[] = "[15] Critical error: unknown block";
inline constexpr const char kMessageUnappliedDefineChange[] =
    "[40] Critical error: setdef or undef inside a text macro or define value is not carried out";

// Runs phase 4 over text 2. Writes the pass-through regions of `regions` back at their markers.
// Text 2 is rewritten ahead of the sweep (closing keywords over close markers, fillers over
// consumed markers). Throws CriticalError with the display start at text 3: error [15] for a
// brace no construct takes, [40] for a setdef or undef line that came out of a text macro or a
// define value, [20] when text 3 would outgrow the buffer.
//
// Text 3 goes 4 bytes behind the NUL of text 2. With a `freeFrom` before text 2, it starts there
// instead: every byte from `freeFrom` up to text 2 is free to overwrite (text 1's place once
// phase 3 is done). Text 3 then grows over the text 2 that the sweep has left behind, pages the
// run holds already, and moves behind text 2 if it would come too close to the sweep.
Text3 translateSyntax(WorkingBuffer& buffer, const ExpandedText& text2, const RegionTable& regions,
                      Position freeFrom = kNoPosition);

}  // namespace qf
