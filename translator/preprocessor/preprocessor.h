// Parse phase 1, the preprocessor: reads the script (and the files it includes) once and writes
// text 1 behind it in the working buffer, with comments removed, blanks reduced, literals
// normalised, and braces, directives, text macros and regions turned into marker bytes.
#pragma once

#include <cstdint>

#include "core/parse_environment.h"
#include "preprocessor/region_table.h"
#include "text/keyword_lines.h"
#include "text/working_buffer.h"

namespace qf {

struct PreprocessorSettings {
  bool debug = false;  // keep the statements of `debug` lines instead of dropping the lines
};

struct Text1 {
  Position start = 0;  // first byte of text 1: 4 bytes behind the script
  Position end = 0;    // after its last byte; the next text starts 4 bytes behind it
};

// Runs phase 1 over the script of `scriptSize` bytes at `scriptStart`. Fills `regions` with the
// pass-through regions and rewinds it. Throws CriticalError with the display start at text 1 on any
// error of the phase, also when text 1 would outgrow the buffer. The script's bytes may be
// rewritten ahead of the scan (line continuations, text-macro lines); region texts are never
// touched. With `keywordLines`, fills it with the lines the define phase has to test.
Text1 preprocess(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                 const PreprocessorSettings& settings, const ParseEnvironment& environment,
                 RegionTable& regions, KeywordLines* keywordLines = nullptr);

}  // namespace qf
