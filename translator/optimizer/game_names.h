// The names that the game's common.j and Blizzard.j declare, per patch: name shortening never
// renames a script's own declaration of one, nor gives one to a renamed name.
//
// The table is data generated from the SDK files (scripts/game-names); a test compares it with
// those files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qf {

// A set of patches, a bit each; in step with the patch list of scripts/game-names.
using GamePatches = std::uint8_t;
inline constexpr GamePatches kGamePatch126 = 1;  // 1.24b to 1.28: the return-bug era's files
inline constexpr GamePatches kGamePatch132 = 2;
inline constexpr GamePatches kGamePatch133 = 4;
inline constexpr GamePatches kGamePatch202 = 8;
inline constexpr GamePatches kEveryGamePatch = 15;

struct GameName {
  std::string_view name;
  GamePatches patches;  // the patches whose files declare it
};

// Sorted bytewise by name, every name once.
extern const GameName kGameNames[];
extern const std::size_t kGameNameCount;

// Whether common.j or Blizzard.j of one of `patches` declares `name`: a binary search.
bool isGameName(std::string_view name, GamePatches patches);

}  // namespace qf
