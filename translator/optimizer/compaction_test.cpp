#include "optimizer/compaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qf {
namespace {

std::string compact(const std::string& script) {
  // Script, the gap, and room behind it, all zero-filled as in the working buffer.
  std::vector<std::uint8_t> buffer(2 * script.size() + 4 + 2 * kBlockSize, 0);
  std::copy(script.begin(), script.end(), buffer.begin());
  std::uint8_t* output = buffer.data() + script.size() + 4;
  const std::uint32_t length = compactScript(buffer.data(), output);
  // Zero up to the buffer's end: stores that ran past the text's end were cleared again.
  const auto behind = static_cast<std::size_t>(output + length - buffer.data());
  EXPECT_EQ(std::count(buffer.begin() + static_cast<std::ptrdiff_t>(behind), buffer.end(), 0),
            static_cast<std::ptrdiff_t>(buffer.size() - behind))
      << "the compacted text must be followed by zero bytes only";
  return std::string(reinterpret_cast<const char*>(output), length);
}

TEST(Compaction, SingleLines) {
  struct Case {
    const char* source;
    const char* compacted;
  };
  const Case cases[] = {
      {"set s = \" + \"", "set s=\" + \""},
      {"set s = \"a\" + \"\" + \"b\"", "set s=\"ab\""},
      {"return \"\" + x", "return x"},
      {"set s = x + \"\"", "set s=x"},
      {"set s = \"\"+x", "set s=\"\"+x"},
      {"set s = \"a//b\" // note", "set s=\"a//b\""},
      {"set s = \"a\\\"b\"", "set s=\"a\\\"b\""},
      {"set x = a  -  b", "set x=a-b"},
      {"return  x", "return x"},
      {"call F(\"\")", "call F(\"\")"},
      {"set s = \"a\"+\"b\"", "set s=\"a\"+\"b\""},
      {"call F(\"a\" + \"b\" + \"c\")", "call F(\"abc\")"},
      {"local\tinteger\t\ti", "local\tinteger\ti"},
      {"call SomeQuiteLongFunctionName(anotherLongArgumentName,yetAnotherOne)  // note",
       "call SomeQuiteLongFunctionName(anotherLongArgumentName,yetAnotherOne)"},
      {"set udg_AVeryLongGlobalName[udg_AnotherLongIndexName]=udg_AThirdLongName*2\r\n",
       "set udg_AVeryLongGlobalName[udg_AnotherLongIndexName]=udg_AThirdLongName*2"},
      {"abcdefghijklmnop\r\nqrstuvwxyzABCDEFG", "abcdefghijklmnop\nqrstuvwxyzABCDEFG"},
      {"    \t  // only a comment", ""},
      {"set s = \"unclosed", "set s=\"unclosed"},
      {"set s = \"ends in a backslash\\", "set s=\"ends in a backslash\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.source), c.compacted) << c.source;
}

TEST(Compaction, WorkedExample) {
  const std::string source =
      "//===========\r\n"
      "// Map header\r\n"
      "globals\r\n"
      "    integer udg_a = 0\r\n"
      "endglobals\r\n"
      "\r\n"
      "function F takes nothing returns nothing\r\n"
      "    local string s = \"x: \" + I2S(udg_a) + \"\"   // trailing note\r\n"
      "    call ShowNote(\"a\" + \"b\")\r\n"
      "endfunction\r\n";
  EXPECT_EQ(compact(source),
            "globals\n"
            "integer udg_a=0\n"
            "endglobals\n"
            "function F takes nothing returns nothing\n"
            "local string s=\"x: \"+I2S(udg_a)\n"
            "call ShowNote(\"ab\")\n"
            "endfunction");
}

TEST(Compaction, EveryKindOfLineEndCompactsAsItsCrLfTwin) {
  const std::string crLf = "a // c\r\nb\r\n\r\n  d  \r\n// x\r\ne";
  const std::string expected = "a\nb\nd\ne";
  EXPECT_EQ(compact(crLf), expected);
  for (const char* lineEnd : {"\n", "\r", "\r\r\n", "\n\n"}) {
    std::string other;
    for (char c : crLf) {
      if (c == '\r') continue;
      if (c == '\n')
        other += lineEnd;
      else
        other += c;
    }
    EXPECT_EQ(compact(other), expected) << "line end " << testing::PrintToString(lineEnd);
  }
}

TEST(Compaction, ACommentAtTheEndOfTheTextEndsTheSweep) {
  EXPECT_EQ(compact("a\r\n// last"), "a\n");
  EXPECT_EQ(compact("a // last"), "a");
}

TEST(Compaction, StringLiteralsAreCopiedByteForByte) {
  // Line ends, comments and blanks inside a literal stay; so do bytes from 0x80.
  EXPECT_EQ(compact("set s = \"a  //\r\n  b\xC3\xA9\"  "), "set s=\"a  //\r\n  b\xC3\xA9\"");
}

}  // namespace
}  // namespace qf
