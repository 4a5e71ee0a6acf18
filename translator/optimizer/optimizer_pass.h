// The optimizer pass: compaction, then unused code removal unless it is switched off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "optimizer/name_shortening.h"
#include "text/working_buffer.h"

namespace qf {

struct OptimizerOptions {
  bool removeUnusedCode = true;               // off with the run option /nop
  bool shortenNames = false;                  // --shorten-names, the run option /shn
  GamePatches gamePatches = kEveryGamePatch;  // whose names shortening leaves to the game
  std::string* nameMap = nullptr;  // receives the name map of the shortening when not null
};

struct OptimizerResult {
  Position start = 0;
  std::uint32_t length = 0;
  bool layoutRecognised = false;  // removal ran (false when off or the text is no map script)
  std::uint32_t functionsRemoved = 0;
  std::uint32_t globalsRemoved = 0;
  bool embeddedNul = false;     // the script holds a NUL with other bytes behind it: no result
  bool namesShortened = false;  // shortening ran (false when off or the text is no map script)
  std::vector<ComputedName> computedNames;  // what shortening left alone for them
};

// Runs the pass over the script of `scriptSize` bytes at the start of `buffer`, in place: the
// result starts where the script started.
// NULs that only pad the script's end are harmless; a NUL with other bytes behind it would cut
// them off, so the pass stops with embeddedNul set.
OptimizerResult runOptimizerPass(WorkingBuffer& buffer, std::uint32_t scriptSize,
                                 const OptimizerOptions& options, StatusSink& status);

}  // namespace qf
