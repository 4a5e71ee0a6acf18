// The two passes over a script in the working buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/parse_environment.h"
#include "core/status.h"
#include "driver/run_settings.h"
#include "optimizer/game_names.h"
#include "text/working_buffer.h"

namespace qf {

struct PassResult {
  Position start = 0;              // first byte of the result text in the working buffer
  std::uint32_t length = 0;        // bytes, no terminating NUL counted
  bool embeddedNul = false;        // no result: the script was refused (kMessageEmbeddedNul)
  std::string nameMap;             // the optimizer's name map, with settings.shortenNames
  std::vector<std::string> notes;  // what the run says besides its result (computed names)
};

inline constexpr const char kNoteNotAMapScript[] =
    "the script has no map-script layout: its names are left as they are";

inline constexpr const char kMessageEmbeddedNul[] = "Error: war3map.j holds a NUL byte";

// Whether the script holds a NUL byte with other bytes after it. Every working text ends at its
// first NUL, so such a script would lose its rest; it is refused instead. NULs that only pad
// the end are harmless.
bool hasEmbeddedNul(const std::uint8_t* script, std::uint32_t size);

// The patches whose common.j and Blizzard.j names name shortening leaves alone, for the run's
// WAR3VER (null: /nop).
GamePatches gamePatchesFor(const char* war3ver);

// Runs the settings' pass over the script of `scriptSize` bytes at the start of `buffer`.
// Throws CriticalError on a critical script error. A script with an embedded NUL (see above)
// gets no result but embeddedNul; the optimizer finds it in its first sweep, before any text
// but the compacted one is written.
PassResult runPass(const RunSettings& settings, const ParseEnvironment& environment,
                   WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status);

// The parse pass (parse/parse_pass.h) with the settings' debug and WAR3VER, up to and including
// `stopAfter`. The result is the working text of the last phase run: with ParseStop::kAll,
// text 3, the translated script. Throws CriticalError on a critical script error. A script
// with an embedded NUL is refused before phase 1 (embeddedNul).
PassResult runParsePass(const RunSettings& settings, const ParseEnvironment& environment,
                        WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status,
                        ParseStop stopAfter);

}  // namespace qf
