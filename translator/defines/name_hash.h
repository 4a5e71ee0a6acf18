// The hash of a define name, shared by the table's pair check and the lookup. Names are short;
// FNV-1a over the bytes is cheap and spreads them well enough for open addressing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf {

inline constexpr std::uint32_t kNameHashSeed = 2166136261u;

// One byte more of a name's hash; a scan that finds a word's end can hash it on the way.
inline std::uint32_t hashStep(std::uint32_t hash, std::uint8_t byte) {
  return (hash ^ byte) * 16777619u;
}

inline std::uint32_t hashName(const std::uint8_t* name, std::uint32_t length) {
  std::uint32_t hash = kNameHashSeed;
  for (std::uint32_t i = 0; i < length; ++i) hash = hashStep(hash, name[i]);
  return hash;
}

// Slots of an open-addressing table for `count` entries: a power of two, at least twice the
// count, so that probes stay short.
inline std::uint32_t hashSlotsFor(std::size_t count) {
  std::uint32_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

}  // namespace qf
