#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qf {
namespace {

const std::uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The searched bytes are LF, '"' and '\''. The other bytes are their neighbours (one above,
// one below, with the high bit set), which an eight-byte test that let a borrow or a carry
// leak downwards would take for a match. 45 bytes: two blocks of sixteen, a word of eight and
// five bytes alone.
TEST(FindFirstOf, FindsTheFirstOfThreeBytesAtEveryPositionOfAWord) {
  std::string neighbours;
  while (neighbours.size() < 45) neighbours += "\x0B\x09\x8A#!\xA2&(\xA7";
  for (const char wanted : {'\n', '"', '\''}) {
    for (std::size_t position = 0; position < neighbours.size(); ++position) {
      std::string text = neighbours;
      text[position] = wanted;
      // A second match further on must not hide the first.
      if (position + 3 < text.size()) text[position + 3] = '\n';
      const std::uint8_t* found =
          findFirstOf(bytes(text), bytes(text) + text.size(), '\n', '"', '\'');
      EXPECT_EQ(found - bytes(text), static_cast<std::ptrdiff_t>(position))
          << "byte " << static_cast<int>(wanted) << " at " << position;
    }
  }
}

TEST(FindFirstOf, StopsAtTheEndItIsGiven) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t end;       // the length searched
    std::size_t expected;  // where the search stops
  };
  const Case cases[] = {
      {"nothing to find", "abcdefghijklmnopq", 17, 17},
      {"empty", "", 0, 0},
      {"a match just past the end of a whole word", "abcdefgh\"", 8, 8},
      {"a match just past the end of the tail", "abcdefghij\"", 10, 10},
      {"a match in the tail", "abcdefghi'k", 11, 9},
      {"a match as the last byte", "abcdefghijklmno\n", 16, 15},
  };
  for (const Case& c : cases) {
    const std::uint8_t* start = bytes(c.text);
    EXPECT_EQ(findFirstOf(start, start + c.end, '\n', '"', '\'') - start,
              static_cast<std::ptrdiff_t>(c.expected))
        << c.what;
  }
}

}  // namespace
}  // namespace qf
