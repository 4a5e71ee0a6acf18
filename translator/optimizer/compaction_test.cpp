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

// The rules one byte at a time, as the header states them: the model that the sweep, which
// copies long stretches by blocks of bytes, must match wherever a rule falls.
std::string compactByteByByte(const std::string& script) {
  const std::size_t end = std::min(script.find('\0'), script.size());
  const auto byteAt = [&](std::size_t at) { return at < end ? script[at] : '\0'; };
  const auto startsWith = [&](std::size_t at, const std::string& word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (byteAt(at + i) != word[i]) return false;
    }
    return true;
  };
  const auto isIdentifier = [](char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z') || byte == '_';
  };
  std::string out;
  std::size_t at = 0;
  while (at < end) {
    const char byte = script[at];
    if (byte == '\r' || byte == '\n') {
      at += (byte == '\r' && byteAt(at + 1) == '\n') ? 2 : 1;
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (startsWith(at, "//")) {
      while (at < end && script[at] != '\r' && script[at] != '\n') ++at;
      if (at == end) return out;  // the text ends inside the comment: the sweep just stops
    } else if (startsWith(at, "\"\" +") || startsWith(at, "+ \"\"")) {
      at += 4;
    } else if (byte == '"') {
      out += script[at++];
      while (at < end) {
        if (script[at] == '\\') {
          out += script[at++];
          if (at < end) out += script[at++];
        } else if (startsWith(at, "\" + \"")) {
          at += 5;
        } else if (script[at] == '"') {
          out += script[at++];
          break;
        } else {
          out += script[at++];
        }
      }
    } else if (byte == ' ' || byte == '\t') {
      if (!out.empty() && isIdentifier(out.back()) && isIdentifier(byteAt(at + 1))) out += byte;
      ++at;
    } else {
      out += script[at++];
    }
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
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
      // A run of blanks keeps at most its last blank, and only between identifier characters.
      {"x\t \t y", "x y"},
      {"x \t \ty", "x\ty"},
      {"x  \t", "x"},
      {"a \t \r\n \t b \r\n\t\r\n  c", "a\nb\nc"},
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
  for (const Case& c : cases) {
    EXPECT_EQ(compact(c.source), c.compacted) << c.source;
    // The model that the tests below hold the sweep to gives the same.
    EXPECT_EQ(compactByteByByte(c.source), c.compacted) << c.source;
  }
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

TEST(Compaction, EveryRuleHoldsWhereverItFallsInABlock) {
  // The sweep copies a stretch longer than twelve bytes in blocks of sixteen, with whole-block
  // stores only while the output trails by a block or not at all: each snippet is put at every
  // offset of the first blocks, behind plain bytes, blanks (the output then trails more) or
  // operators.
  const std::string snippets[] = {
      "a  b",
      "a \t b",
      "a\tb",
      "=  =",
      "x\r\n    y",
      "x\ny",
      "x\n\ny",
      "x\r\r\ny",
      "=\n\tz",
      "x // c\r\ny",
      "x // " + std::string(40, 'c') + "\ny",
      "x\n" + std::string(9, ' ') + "\t  y",
      "// c\ny",
      "\"s\" + \"t\"",
      "\"a\\\"b\" c",
      "x + \"\" y",
      "\"\" + x",
      "a / b",
      "a+b",
      "\"" + std::string(40, 'q') + "\"",
      std::string(70, ' ') + "z",
      "w" + std::string(70, '\t') + "z",
      "set v = a" + std::string(66, 'b') + " + c",
  };
  const std::string fillers[] = {"abcdefghijklmnopqrstuvwxyz0123456789_ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                 " ", "a=(b),"};
  for (const std::string& prefix :
       {std::string(), std::string("x "), std::string(20, ' '), std::string("// a comment\r\n")}) {
    for (const std::string& filler : fillers) {
      for (std::size_t offset = 0; offset <= 80; ++offset) {
        std::string lead = prefix;
        while (lead.size() < prefix.size() + offset) lead += filler;
        lead.resize(prefix.size() + offset);
        for (const std::string& snippet : snippets) {
          const std::string source = lead + snippet + " tail";
          ASSERT_EQ(compact(source), compactByteByByte(source)) << testing::PrintToString(source);
        }
      }
    }
  }
}

TEST(Compaction, ANulEndsTheSweepWhereverItFalls) {
  // In a block of a long stretch, after blanks or after line ends, the sweep stops at the NUL.
  using namespace std::string_literals;
  for (std::size_t offset = 0; offset <= 80; ++offset) {
    for (const std::string& before :
         {std::string(offset, 'a'), std::string(offset, ' '), "x" + std::string(offset, '\n'),
          "x //" + std::string(offset, 'c'), "x\n" + std::string(offset, ' ')}) {
      const std::string source = before + "\0 b\r\n c"s;
      ASSERT_EQ(compact(source), compactByteByByte(source)) << testing::PrintToString(source);
    }
  }
}

}  // namespace
}  // namespace qf
