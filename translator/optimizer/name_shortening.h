// Name shortening: the last step of the optimizer pass, when asked for.
//
// Gives every function, global, local and parameter that the script declares itself the
// shortest name that changes nothing: short names go to the most used first, and the locals and
// parameters of each function reuse the same short names. A name map says what became of each
// declared name, so that every rename can be checked and reports can be read back.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "optimizer/game_names.h"

namespace qf {

struct ShorteningOptions {
  GamePatches patches = kEveryGamePatch;  // whose common.j and Blizzard.j names stay reserved
  std::string* nameMap = nullptr;         // receives the name map when not null
};

// A native that takes a function's or a variable's name and gets a computed string there: the
// names that string could reach keep theirs.
struct ComputedName {
  bool functions = false;  // ExecuteFunc: functions; else TriggerRegisterVariableEvent: globals
  std::string prefix;      // the computed names start with it; empty: any name could be reached
};

struct ShorteningResult {
  bool layoutRecognised = false;            // false: the text is no map script and was left alone
  std::uint32_t length = 0;                 // bytes of the shortened text
  std::uint32_t renamed = 0;                // declarations given a shorter name
  std::uint32_t kept = 0;                   // declarations that keep their names
  std::vector<ComputedName> computedNames;  // each distinct one once, in the order met
};

// Shortens the names of the compacted text text[0..length) in place (the result is never
// longer); a NUL ends the result when it is shorter. Reads up to eight bytes past the text's end.
// The text must have the map-script layout that unused code removal reads; when it does not,
// nothing is written and layoutRecognised is false. The tables come from `tables`, sized once
// for the run.
ShorteningResult shortenNames(std::uint8_t* text, std::uint32_t length,
                              const ShorteningOptions& options,
                              std::pmr::memory_resource* tables = std::pmr::new_delete_resource());

// What the tools say on standard error about a computed name: which names keep theirs.
std::string describeComputedName(const ComputedName& computed);

}  // namespace qf
