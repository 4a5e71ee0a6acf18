#include "optimizer/compaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qf {
namespace {

std::string compact(const std::string& script) {
  // The script and the sweep's read-ahead past its NUL, as in the working buffer.
  std::vector<std::uint8_t> buffer(script.size() + 1 + kBlockSize, 0);
  std::copy(script.begin(), script.end(), buffer.begin());
  const Compaction compaction = compactScript(buffer.data());
  // The sweep reads up to the first NUL, however it ends (a comment, a literal, plain text).
  const std::size_t nul = std::min(script.find('\0'), script.size());
  EXPECT_EQ(compaction.read, nul);
  EXPECT_EQ(buffer[compaction.length], 0) << "the compacted text must end at a NUL";
  // The whole-block stores stay in front of the input's position: nothing from the NUL on
  // changes, so a NUL with other bytes behind it can still be told from padding.
  EXPECT_TRUE(std::equal(script.begin() + static_cast<std::ptrdiff_t>(nul), script.end(),
                         buffer.begin() + static_cast<std::ptrdiff_t>(nul)))
      << "the bytes from the input's NUL on must stay";
  return std::string(reinterpret_cast<const char*>(buffer.data()), compaction.length);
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

TEST(Compaction, LongStretchesMoveIntactWhateverTheOutputTrailsBy) {
  // The output trails the input by what was dropped before a stretch: nothing, less than a
  // block (only the plain bytes move), or a block and more (whole blocks are stored).
  const std::string stretch = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  for (const std::size_t blanks : {1, 2, 3, 15, 16, 17, 40}) {
    const std::string source = "x" + std::string(blanks, ' ') + stretch + "  +  " + stretch;
    EXPECT_EQ(compact(source), "x " + stretch + "+" + stretch) << blanks << " blanks";
  }
  EXPECT_EQ(compact("// a comment of more than sixteen bytes\r\n" + stretch), stretch);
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

TEST(Compaction, ANulEndsTheSweepWhereverItStands) {
  // The pass tells an embedded NUL from end padding by where the sweep stopped reading.
  using namespace std::string_literals;
  EXPECT_EQ(compact("set a = 1\0set b = 2"s), "set a=1");
  EXPECT_EQ(compact("set s = \"a\0b\""s), "set s=\"a");
  EXPECT_EQ(compact("set a = 1 // c\0d"s), "set a=1");
  EXPECT_EQ(compact("set s = \"a\\\0b\""s), "set s=\"a\\");
  EXPECT_EQ(compact("a\r\n\0\0"s), "a");
}

TEST(Compaction, StringLiteralsAreCopiedByteForByte) {
  // Line ends, comments and blanks inside a literal stay; so do bytes from 0x80.
  EXPECT_EQ(compact("set s = \"a  //\r\n  b\xC3\xA9\"  "), "set s=\"a  //\r\n  b\xC3\xA9\"");
}

}  // namespace
}  // namespace qf
