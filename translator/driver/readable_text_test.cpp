/*
 * Tests renderReadable one marker rule at a time, with each case rendered inside zero padding as a
 * working buffer holds it. A second test checks that the rewrite keeps byte positions and stops at
 * the first NUL met at the scan position.
 */
#include "driver/readable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/markers.h"

namespace qf {
namespace {

using namespace marker;

// Renders `text` inside zero padding, as in a working buffer, and returns it up to its NUL.
std::string render(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // The 32 zero bytes give the zero fill that renderReadable expects behind a working text, so a
  // marker cut short at the end is written over inside the vector.
  bytes.resize(bytes.size() + 32, 0);
  renderReadable(bytes.data());
  // Building a std::string from a char pointer stops at the first NUL, so only the rendered text
  // is compared.
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Builds raw byte strings from ints, zeros included, which a string literal would end at.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out += static_cast<char>(value);
  return out;
}

TEST(ReadableText, EveryMarkerRule) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // In the CR LF value-terminator case, the six bytes from the 3 become "}     " and the eight 6
  // bytes then become blanks one at a time through the filler rule. That gives a brace followed by
  // thirteen blanks.
  const Case cases[] = {
      {"setdef record", bytes({kSetdefRecord, 1, 0x10, 0x20, 0, 0}) + " N" + bytes({2}),
       "setdef N "},
      {"single-byte fillers", bytes({'a', 2, 'b', 4, 'c', 5, 'd', 6, 'e', 7, 'f'}), "a b c d e f"},
      {"value terminator over a block close after CR LF",
       "x\r\n" + bytes({3, 'y', 0x10, 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6}) + "\r\ny",
       "x\r\n}             \r\ny"},
      {"value terminator elsewhere", "x" + bytes({3}) + "y", "x\ry"},
      {"block open with a link holding zeros", "if(a)" + bytes({1, 'x', 0x40, 0, 0, 0}) + "b",
       "if(a)\r\n{ \r\nb"},
      {"block close and its fillers",
       bytes({1, 'y', 0x10, 0, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6}) + "\r\nz", "}             \r\nz"},
      {"error line", bytes({1, 'g'}) + "rror x", "#error x"},
      {"single-line enum", bytes({1, 'c'}) + "um A", "enum A"},
      {"single-line define", bytes({1, 'c'}) + "fine A", "define A"},
      {"multi-line enum", bytes({1, 'd'}) + "um", "enum"},
      {"multi-line define", bytes({1, 'd'}) + "fine", "define"},
      {"multi-line define end", "x" + bytes({1, 'd'}) + "y", "x\r\ny"},
      {"any other two-byte marker", "a" + bytes({1, 'i'}) + "f b" + bytes({1, 'p'}) + "c",
       "a  f b  c"},
      {"other bytes unchanged", "set s=\"\xC3\xA9\" // \t", "set s=\"\xC3\xA9\" // \t"},
      {"a lone lead byte at the end", "abc" + bytes({1}), "abc "},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.text), c.shown) << c.what;
}

TEST(ReadableText, KeepsEveryPositionAndStopsAtTheFirstNul) {
  // The lead at index 1 with kind 'x' is a block open, as the block-open case shows. Bytes 1 to 6
  // become "\r\n{ \r\n", with the zeros at 3 to 6 written over, and the scan resumes at 'b' in
  // index 7. It stops at the NUL in index 8, so the 'c' in index 9 stays untouched.
  std::vector<std::uint8_t> text = {'a', 1, 'x', 0, 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0};
  renderReadable(text.data());
  EXPECT_EQ(text[7], 'b');
  EXPECT_EQ(text[8], 0);
  EXPECT_EQ(text[9], 'c');
}

}  // namespace
}  // namespace qf
