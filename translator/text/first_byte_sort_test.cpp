/*
 * Checks two helpers that order records by their first byte. The first is the gap table shellSort
 * starts from for a given record count. The second is sorting random names by first byte, after
 * which FirstCharIndex gives each byte the range [first, end) of its group.
 */
#include "text/first_byte_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qf {
namespace {

TEST(FirstByteSort, FirstGapFollowsTheRecordCount) {
  struct Case {
    std::size_t count;
    std::size_t firstGap;
  };
  // Each pair of rows sits on either side of a step. For example, 15 records start at gap 1 and 16
  // at gap 5.
  const Case cases[] = {{0, 1},    {1, 1},    {15, 1},       {16, 5},       {57, 5},       {58, 19},
                        {123, 19}, {124, 41}, {11715, 2161}, {11716, 3905}, {100000, 3905}};
  for (const Case& c : cases)
    EXPECT_EQ(kShellGaps[firstShellGapIndex(c.count)], c.firstGap) << "count " << c.count;
}

TEST(FirstByteSort, GroupsRecordsByFirstByteAndIndexesEachGroup) {
  std::mt19937 random(7);
  // 13000 lies past the table's last step, so the largest first gap is tested too.
  for (std::size_t count : {0u, 1u, 14u, 60u, 500u, 13000u}) {
    std::vector<std::string> names(count);
    for (std::string& name : names) {
      // First bytes take 40 values, so groups repeat and some bytes never occur.
      name = std::string(1, static_cast<char>('A' + random() % 40));
      name += std::to_string(random() % 1000);
    }
    std::vector<std::string> sorted = names;
    shellSort(sorted.data(), sorted.size(),
              [](const std::string& moving, const std::string& other) {
                return static_cast<std::uint8_t>(other[0]) >= static_cast<std::uint8_t>(moving[0]);
              });
    // A permutation of the input, non-decreasing in the first byte.
    std::vector<std::string> a = names, b = sorted;
    // Only first bytes are ordered, so comparing fully sorted copies checks that no name was lost
    // or duplicated.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << "count " << count;
    for (std::size_t i = 1; i < sorted.size(); ++i)
      ASSERT_LE(static_cast<std::uint8_t>(sorted[i - 1][0]),
                static_cast<std::uint8_t>(sorted[i][0]));

    FirstCharIndex index;
    index.build(sorted.data(), sorted.size(),
                [](const std::string& name) { return static_cast<std::uint8_t>(name[0]); });
    for (int byte = 0; byte < 256; ++byte) {
      const std::uint32_t first = index.first(static_cast<std::uint8_t>(byte));
      if (first == FirstCharIndex::kNone) {
        for (const std::string& name : sorted) ASSERT_NE(static_cast<std::uint8_t>(name[0]), byte);
        continue;
      }
      const std::uint32_t end = index.end(static_cast<std::uint8_t>(byte));
      // These two checks make [first, end) the whole group, not just part of it.
      ASSERT_TRUE(first == 0 || static_cast<std::uint8_t>(sorted[first - 1][0]) != byte);
      ASSERT_TRUE(end == sorted.size() || static_cast<std::uint8_t>(sorted[end][0]) != byte);
      for (std::uint32_t i = first; i < end; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(sorted[i][0]), byte);
    }
  }
}

}  // namespace
}  // namespace qf
