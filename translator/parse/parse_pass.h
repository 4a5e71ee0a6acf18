// The parse pass: its four phases one after the other over the working buffer, each writing its
// text 4 bytes behind the one before. The region table that phase 1 fills is read by phase 4;
// the define table that phase 2 builds is changed by phase 3 and not read after it.
//
// The phases know nothing of the host. Each step below reports its phase's status to the host
// and then runs the phase; the driver, the tests and the benchmarks that run phases one by one
// take these steps, so every run shows the same statuses in the same order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/parse_environment.h"
#include "core/status.h"
#include "defines/define_sweep.h"
#include "defines/define_table.h"
#include "expansion/expander.h"
#include "parse/source_map.h"
#include "preprocessor/region_table.h"
#include "preprocessor/scanner.h"
#include "syntax/syntax_sweep.h"
#include "text/working_buffer.h"

namespace qf {

// Phase 1, with the status "Parsing: processing..." (16) first.
Text1 runPreprocessor(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                      const PreprocessorSettings& settings, const ParseEnvironment& environment,
                      StatusSink& status, RegionTable& regions,
                      KeywordLines* keywordLines = nullptr);

// Phase 2, with the status "Parsing: build Find'n'Replace table..." (40) first.
MarkedText runDefinePhase(WorkingBuffer& buffer, Position textStart, Position textEnd,
                          const PredefinedSettings& settings, Clock* clock, StatusSink& status,
                          DefineTable& table, const KeywordLines* keywordLines = nullptr);

// Phase 3, with the status "Parsing: find'n'Replace: process..." (72) first.
ExpandedText runExpansion(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                          RandomBit* random, StatusSink& status, SourceNotes* map = nullptr,
                          Position at = kNoPosition);

// Phase 4, with the status "Parsing: killing Morvane..." (82) first and "Parsing: success!"
// (100) once text 3 is complete; a critical error leaves the success status out. `freeFrom` and
// `notes` as for translateSyntax.
Text3 runSyntaxTranslation(WorkingBuffer& buffer, const ExpandedText& text2,
                           const RegionTable& regions, StatusSink& status,
                           Position freeFrom = kNoPosition, SourceNotes* notes = nullptr);

// What a parse pass takes from the run settings.
struct ParseSettings {
  const char* war3ver = kWar3VerDefault;  // WAR3VER's value; null: it has no value (/nop)
  bool debug = false;                     // keep `debug` lines' statements; define DEBUG
};

// Where a parse pass ends: the working text of the last phase it ran.
struct ParseResult {
  Position start = 0;        // first byte of that text in the working buffer
  std::uint32_t length = 0;  // bytes, no terminating NUL counted
};

// The parse pass over the script of `scriptSize` bytes at the start of `buffer`, up to and
// including `stopAfter`. With ParseStop::kAll the result is text 3, the translated script.
// Throws CriticalError on a critical script error.
ParseResult runParsePhases(WorkingBuffer& buffer, std::uint32_t scriptSize,
                           const ParseSettings& settings, const ParseEnvironment& environment,
                           StatusSink& status, ParseStop stopAfter);

// Runs phases 1 to 3 again over `script` (the same bytes the pass read) with `settings` and
// `environment` as the pass had them, for a report: gives `map` where each line of text 1 comes
// from, a copy of text 1 as phase 2 left it (the pass gives text 1's pages back before phase 4),
// and a copy of text 2 as phase 3 wrote it (phase 4 rewrites text 2 and may write text 3 over
// its start). Phases 1 and 2 are deterministic, so text 1 lies where the pass put it and its
// positions hold for the pass's texts; text 2 is kept only when it comes out as long as the
// pass's. A phase that failed in the pass fails here the same way, and the lines up to it are
// kept. Nothing is kept when the memory cannot be had.
void replayTexts(const std::vector<std::uint8_t>& script, const ParseSettings& settings,
                 const ParseEnvironment& environment, SourceMap& map);

}  // namespace qf
