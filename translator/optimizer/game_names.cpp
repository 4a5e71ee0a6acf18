/*
 * Looks up a name by binary search over the bytewise-sorted table, then requires an exact match
 * sharing at least one patch bit.
 */
#include "optimizer/game_names.h"

#include <algorithm>

namespace qf {

bool isGameName(std::string_view name, GamePatches patches) {
  const GameName* const end = kGameNames + kGameNameCount;
  const GameName* const found = std::lower_bound(
      kGameNames, end, name,
      [](const GameName& entry, std::string_view key) { return entry.name < key; });
  return found != end && found->name == name && (found->patches & patches) != 0;
}

}  // namespace qf
