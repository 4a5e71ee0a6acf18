// The first-byte Shell sort and the first-character index, shared by the optimizer's symbol
// tables and the define table.
//
// Records are sorted so that all records whose key starts with one byte form one contiguous
// group; the index then maps a byte to the first record of its group. The gap sequence and the
// choice of the first gap are fixed: 3905, 2161, 929, 505, 209, 109, 41, 19, 5, 1, starting from
// the gap g for which three times the next larger gap is the first to reach the record count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qf {

inline constexpr std::array<std::size_t, 10> kShellGaps = {1,   5,   19,  41,   109,
                                                           209, 505, 929, 2161, 3905};

// Index into kShellGaps of the first gap used for `count` records.
inline std::size_t firstShellGapIndex(std::size_t count) {
  std::size_t index = 0;
  while (index + 1 < kShellGaps.size() && 3 * kShellGaps[index + 1] < count) ++index;
  return index;
}

// Sorts records[0..count) with the fixed gaps. `movesAhead(moving, other)` says whether the
// record being inserted goes ahead of `other`: key(other) > key(moving) keeps equal keys in
// the order the gap passes leave them; key(other) >= key(moving) also moves ahead of equal
// keys, which costs a pass time quadratic in the size of a large group.
template <typename Record, typename MovesAhead>
void shellSort(Record* records, std::size_t count, MovesAhead movesAhead) {
  for (std::size_t gapIndex = firstShellGapIndex(count) + 1; gapIndex-- > 0;) {
    const std::size_t gap = kShellGaps[gapIndex];
    for (std::size_t i = gap; i < count; ++i) {
      Record moving = records[i];
      std::size_t j = i;
      while (j >= gap && movesAhead(moving, records[j - gap])) {
        records[j] = records[j - gap];
        j -= gap;
      }
      records[j] = moving;
    }
  }
}

// Maps a byte to the first record of its group in a sorted table.
class FirstCharIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  FirstCharIndex() {
    first_.fill(kNone);
    end_.fill(0);
  }

  // Builds the index over records[0..count) sorted by firstByte(record).
  template <typename Record, typename FirstByte>
  void build(const Record* records, std::size_t count, FirstByte firstByte) {
    first_.fill(kNone);
    end_.fill(0);
    for (std::size_t i = count; i-- > 0;) {
      const std::uint8_t byte = firstByte(records[i]);
      if (first_[byte] == kNone) end_[byte] = static_cast<std::uint32_t>(i + 1);
      first_[byte] = static_cast<std::uint32_t>(i);
    }
  }

  // First record whose key starts with `byte`, or kNone.
  std::uint32_t first(std::uint8_t byte) const { return first_[byte]; }
  // One past the last record of the group of `byte`; meaningful only when first() is not kNone.
  std::uint32_t end(std::uint8_t byte) const { return end_[byte]; }

 private:
  std::array<std::uint32_t, 256> first_;
  std::array<std::uint32_t, 256> end_;
};

}  // namespace qf
