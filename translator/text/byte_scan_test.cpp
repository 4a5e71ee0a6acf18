#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace qf {
namespace {

const std::uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The searched bytes are LF, '"' and '\''. The other bytes are their neighbours (one above,
// one below, with the high bit set), which an eight-byte test that let a borrow or a carry
// leak downwards would take for a match. 45 bytes: two blocks of sixteen, a word of eight and
// five bytes alone.
TEST(FindFirstOf, FindsTheFirstOfItsStopsAtEveryPosition) {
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
  // Any number of stops: the six of a dropped debug statement.
  for (const char wanted : {'\r', '\n', '/', '"', '\'', '\\'}) {
    for (std::size_t position = 0; position < neighbours.size(); ++position) {
      std::string text = neighbours;
      text[position] = wanted;
      if (position + 3 < text.size()) text[position + 3] = '/';
      const std::uint8_t* found =
          findFirstOf(bytes(text), bytes(text) + text.size(), '\r', '\n', '/', '"', '\'', '\\');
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

// The block helpers come in a vector form and a byte-by-byte form (the 32-bit Windows build runs
// the latter), and both must give the same answers. Blocks of bytes drawn from the stops, their
// neighbours, identifier characters and bytes from 0x80, so that every block holds stops at
// varied places, none, or nothing else.
TEST(BlockHelpers, BothFormsGiveTheSameAnswers) {
  namespace vector = block_scan::vector;
  namespace bytewise = block_scan::bytewise;
  const std::string alphabet = "\n\r\"'\x0B\x09\x8A#!\xA2&(\xA7 aZ_09@[`{/\x7F\xFF";
  std::mt19937 random(16);
  for (int round = 0; round < 20000; ++round) {
    std::uint8_t block[16];
    const std::size_t choices = 1 + random() % alphabet.size();  // a few kinds of byte, or all
    for (std::uint8_t& byte : block) byte = static_cast<std::uint8_t>(alphabet[random() % choices]);
    const std::uint8_t a = '\n', b = '"', c = '\'';
    EXPECT_EQ(vector::bytesBeforeAny(block, a, b, c), bytewise::bytesBeforeAny(block, a, b, c));
    EXPECT_EQ(vector::bytesBeforeBelowOrAny(block, std::uint8_t{' '}, b, std::uint8_t{'/'}),
              bytewise::bytesBeforeBelowOrAny(block, std::uint8_t{' '}, b, std::uint8_t{'/'}));
    EXPECT_EQ(vector::bitsOfAny(block, a, b, c), bytewise::bitsOfAny(block, a, b, c));
    std::uint64_t vectorHalves[2], bytewiseHalves[2];
    vector::markAny(vectorHalves, block, a, b, c);
    bytewise::markAny(bytewiseHalves, block, a, b, c);
    EXPECT_EQ(vectorHalves[0], bytewiseHalves[0]);
    EXPECT_EQ(vectorHalves[1], bytewiseHalves[1]);
    std::uint32_t vectorWords, vectorStops, bytewiseWords, bytewiseStops;
    vector::identifierAndStopBits(block, vectorWords, vectorStops, a, b);
    bytewise::identifierAndStopBits(block, bytewiseWords, bytewiseStops, a, b);
    EXPECT_EQ(vectorWords, bytewiseWords);
    EXPECT_EQ(vectorStops, bytewiseStops);
    if (HasFailure()) {
      ADD_FAILURE() << "block: " << std::string(block, block + 16);
      break;
    }
  }
}

// The run's byte is 0x01, a filler's value; its neighbours 0x00 and 0x02 and 0x81 (the byte with
// only the top bit changed) must each end a run wherever they stand in or after a word of eight.
TEST(PastRunOf, StopsAtTheFirstOtherByteOrAtTheEnd) {
  struct Case {
    const char* what;
    std::size_t run;       // bytes of the run from the start
    std::size_t end;       // the length given as the end
    std::size_t expected;  // where the scan stops
  };
  const Case cases[] = {
      {"no run", 0, 40, 0},
      {"one byte", 1, 40, 1},
      {"seven bytes: the last before a word ends", 7, 40, 7},
      {"eight bytes: a whole word", 8, 40, 8},
      {"nine bytes: one past a word", 9, 40, 9},
      {"fourteen bytes, a close marker's fillers", 14, 40, 14},
      {"sixteen bytes: two whole words", 16, 40, 16},
      {"seventeen bytes", 17, 40, 17},
      {"a run up to the end after whole words", 16, 16, 16},
      {"a run up to the end inside the tail", 11, 11, 11},
      {"a run past the end: the end stops it", 30, 12, 12},
      {"a run past an end shorter than a word", 30, 5, 5},
      {"nothing to scan", 30, 0, 0},
  };
  for (const std::uint8_t other : {0x00, 0x02, 0x81, 0xFF}) {
    for (const Case& c : cases) {
      std::string text(40, static_cast<char>(other));
      for (std::size_t index = 0; index < c.run; ++index) text[index] = '\x01';
      const std::uint8_t* start = bytes(text);
      EXPECT_EQ(pastRunOf(start, start + c.end, std::uint8_t{0x01}) - start,
                static_cast<std::ptrdiff_t>(c.expected))
          << c.what << ", other byte " << static_cast<int>(other);
    }
  }
}

TEST(BoundedStartsWith, NeedsTheWholeWordBeforeTheEnd) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t end;  // the length given as the end
    bool expected;
  };
  const Case cases[] = {
      {"the word and more", "local integer", 13, true},
      {"exactly the word", "local ", 6, true},
      {"the word cut by the end", "local ", 5, false},
      {"the word past the end", "local integer", 3, false},
      {"another word", "locale ", 7, false},
      {"a difference in the last byte", "local_", 6, false},
      {"empty text", "", 0, false},
  };
  for (const Case& c : cases) {
    const std::uint8_t* start = bytes(c.text);
    EXPECT_EQ(boundedStartsWith(start, start + c.end, "local "), c.expected) << c.what;
    EXPECT_EQ(boundedStartsWith(start, start + c.end, std::string_view("local ")), c.expected)
        << c.what << " (a word of run-time length)";
  }
  const std::string empty;
  const std::uint8_t* const none = bytes(empty);
  EXPECT_TRUE(boundedStartsWith(none, none, std::string_view())) << "the empty word";
}

}  // namespace
}  // namespace qf
