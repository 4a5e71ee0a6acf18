// Parse phase 2: collects every definition of text 1 into the define table before anything is
// expanded, and marks text 1 in place so that phase 3 can pass over the definitions, apply setdef
// and undef in text order and substitute parameters.
#pragma once

#include "core/parse_environment.h"
#include "defines/define_table.h"
#include "defines/predefined.h"
#include "text/keyword_lines.h"
#include "text/working_buffer.h"

namespace qf {

struct MarkedText {
  Position start = 0;  // text 1
  Position end = 0;    // its terminating NUL; phase 3 writes 4 bytes behind it
};

// Runs phase 2 over text 1 at [textStart, textEnd) (a NUL at textEnd): enters the predefined
// defines with the local
// time from `clock` (all zero without one), sweeps the text and finishes the table. Text 1 keeps
// its length, except that a definition on a last line without a line end gains the one or two
// terminator bytes it needs. Throws CriticalError, shown against text 1.
//
// With a complete list of `lines` from phase 1, only those lines are tested for keywords.
MarkedText buildDefineTable(WorkingBuffer& buffer, Position textStart, Position textEnd,
                            const PredefinedSettings& settings, Clock* clock, DefineTable& table,
                            const KeywordLines* lines = nullptr);

// The first line start of text 1 that the define phase tests for a keyword, beginning with one
// of their letters, that `lines` does not hold; kNoPosition when there is none. For tests: the
// list is complete where phase 1 says so when this finds none.
Position firstUnlistedKeywordLine(WorkingBuffer& buffer, Position textStart, Position textEnd,
                                  const KeywordLines& lines);

}  // namespace qf
