// Phase 3 beyond its golden cases: what it reports to the host, what it leaves in text 1, and
// the bounds it must stop at instead of running over.

#include "expansion/expander.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "defines/messages.h"
#include "defines/test_support.h"
#include "expansion/expander.h"
#include "parse/parse_pass.h"

namespace qf {
namespace {

using defines_test::DefinesOptions;
using defines_test::Phase;
using defines_test::runDefines;

TEST(Expansion, ReportsStatusOfBothPhases) {
  const auto run = runDefines("define X = 1\r\nset a = X\r\n");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  ASSERT_EQ(run->status.texts.size(), 3u);
  EXPECT_STREQ(run->status.texts[1], kStatusParseDefineTable);
  EXPECT_EQ(run->status.progresses[1], kProgressParseDefineTable);
  EXPECT_STREQ(run->status.texts[2], kStatusParseExpansion);
  EXPECT_EQ(run->status.progresses[2], kProgressParseExpansion);
}

TEST(Expansion, Text2StartsFourBytesBehindTheMarkedText) {
  const auto run = runDefines("define X = 1\r\nset a = X");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  EXPECT_EQ(run->text2Start, run->text1End + kTextGap);
  EXPECT_EQ(run->text2(), "set a=1");
  EXPECT_EQ(*run->buffer.at(run->text2End), 0);
}

// A name is looked up only where a word starts, wherever the word falls: inside the stretches
// that are copied in one piece and across the chunks they are cut into (4,096 bytes).
TEST(Expansion, ANameIsUsedOnlyWhereAWordStartsWhereverItFalls) {
  for (int padding = 0; padding < 4200; padding += padding < 40 || padding > 4060 ? 1 : 500) {
    SCOPED_TRACE(padding);
    const std::string plain(static_cast<std::size_t>(padding), 'y');
    const auto run = runDefines("define Tx = 7\r\nset v=" + plain + "+Tx+aTx+Tx9+x_Tx+Tx TxTx");
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->failed);
    EXPECT_EQ(run->text2(), "set v=" + plain + "+7+aTx+Tx9+x_Tx+7 TxTx");
  }
}

// A string literal in text 1 is passed over sixteen bytes at a time: its escapes and its
// closing quote at every place within and across those blocks, and a define's name inside it
// (no use there) or right behind it (a use).
TEST(Expansion, AStringIsCopiedWholeWhereverItsStopsFall) {
  for (std::size_t offset = 0; offset <= 40; ++offset) {
    SCOPED_TRACE(offset);
    const std::string plain(offset, 'y');
    const std::string literal =
        "\"" + plain + "\\\" Tx \\\\" + std::string(40 - offset, 'z') + "\"";
    const auto run = runDefines("define Tx = 7\r\nset v=" + literal + "+Tx");
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->failed);
    EXPECT_EQ(run->text2(), "set v=" + literal + "+7");
  }
}

// The bytes phase 3 writes over argument terminators go back, whether the use ends normally or
// an error stops the sweep inside it.
TEST(Expansion, PutsArgumentTerminatorsBack) {
  const char* const scripts[] = {
      "define F(a, b) = [a|b]\r\ndefine G(x) = F(x, <x>)\r\nset a = G(F(1, 2))\r\n",
      "define F(a, b) = [a|b]\r\ndefine G(x) = F(x, <x)\r\nset a = G(F(1, 2))\r\n",
      "define F(a, b) = [a|b]\r\ndefine G(x) = F(x, x, x)\r\nset a = G(F(1, 2))\r\n",
  };
  for (const char* script : scripts) {
    DefinesOptions marked;
    marked.stopAfter = Phase::kDefines;
    const auto before = runDefines(script, marked);
    const auto after = runDefines(script);
    ASSERT_TRUE(before && after);
    ASSERT_FALSE(before->failed) << script;
    // Only the links of copied close markers may change; these scripts have none.
    EXPECT_EQ(after->text1(), before->text1()) << script;
  }
}

TEST(Expansion, NestsUsesFarBelowTheFrameBound) {
  std::string use = "1";
  for (int depth = 0; depth < 1000; ++depth) use = "F(" + use + ")";
  const auto run = runDefines("define F(x) = x\r\nset a = " + use + "\r\n");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed) << run->error.entries[0].message;
  EXPECT_EQ(run->text2(), "set a=1\r\n");
}

TEST(Expansion, NamesTheDefineThatReachesItself) {
  const auto run = runDefines(
      "define LOOP_ONE = [LOOP_TWO]\r\ndefine LOOP_TWO = LOOP_ONE\r\nset a = LOOP_ONE\r\n");
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->failed);
  const std::string message = run->error.entries[0].message;
  const bool named =
      message ==
          "[30] Critical error: define LOOP_ONE nests too deeply: it may expand itself without "
          "end" ||
      message ==
          "[30] Critical error: define LOOP_TWO nests too deeply: it may expand itself without end";
  EXPECT_TRUE(named) << message;
  // The span marks the define's name where it is defined.
  EXPECT_TRUE(run->spanText() == "LOOP_ONE" || run->spanText() == "LOOP_TWO") << run->spanText();
}

// Defines that reach themselves through their own arguments, each with an argument of 300 KB
// that every frame meets again. The frame bound must be met after work that does not grow with
// the argument's length: scanning the argument once per frame would take minutes here.
TEST(Expansion, ReachingItselfThroughLongArgumentsStopsAtTheBoundQuickly) {
  const std::string big(300 * 1024, 'x');
  struct Case {
    const char* what;
    std::string script;
    const char* named;  // the define the message names
  };
  const Case cases[] = {
      {"a value whose argument holds the use itself",
       "define C(x) = x\r\ndefine A = C(A " + big + ")\r\nset a = A\r\n", "C"},
      {"an argument in angle brackets",
       "define C(x) = x\r\ndefine A = C(<A " + big + ">)\r\nset a = A\r\n", "C"},
      {"the parameter passed on in angle brackets",
       "define F(x) = F(<x>)\r\nset a = F(" + big + ")\r\n", "F"},
      {"the parameter inside a longer argument",
       "define F(x) = F(1+x)\r\nset a = F(" + big + ")\r\n", "F"},
      {"two defines through each other's arguments",
       "define F(x) = G(<x>, x)\r\ndefine G(x, y) = F(x)\r\nset a = F(" + big + ")\r\n", "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = runDefines(c.script);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->failed);
    EXPECT_EQ(run->failedIn, Phase::kExpand);
    EXPECT_EQ(std::string(run->error.entries[0].message),
              std::string("[30] Critical error: define ") + c.named +
                  " nests too deeply: it may expand itself without end");
  }
}

// A chain of defines one frame longer than the bound, each using the one before it: no define
// reaches itself, and the message, worded for both, still holds.
TEST(Expansion, NestingPastTheFrameBoundWithoutRecursion) {
  std::string script = "define D0 = end\r\n";
  for (std::size_t level = 1; level <= expansion::kFrameLimit; ++level) {
    script += "define D" + std::to_string(level) + " = D" + std::to_string(level - 1) + "\r\n";
  }
  script += "set a = D" + std::to_string(expansion::kFrameLimit) + "\r\n";
  const auto run = runDefines(script);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->failed);
  // D0's frame is the one beyond the bound.
  EXPECT_STREQ(run->error.entries[0].message,
               "[30] Critical error: define D0 nests too deeply: it may expand itself without end");
  EXPECT_EQ(run->spanText(), "D0");

  // One level less fits.
  const std::size_t last = script.rfind("set a = ");
  const auto fits =
      runDefines(script.substr(0, last) + "set a = D" + std::to_string(expansion::kFrameLimit - 1));
  ASSERT_TRUE(fits);
  ASSERT_FALSE(fits->failed) << fits->error.entries[0].message;
  EXPECT_EQ(fits->text2(), "set a=end");
}

TEST(Expansion, StopsWhenText2OutgrowsTheBuffer) {
  std::string script = "define A0 = xxxxxxxxxxxxxxxx\r\n";
  for (int level = 1; level <= 40; ++level) {
    script += "define A" + std::to_string(level) + " = A" + std::to_string(level - 1) + " A" +
              std::to_string(level - 1) + "\r\n";
  }
  script += "set a = A40\r\n";
  const auto run = runDefines(script);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->failed);
  EXPECT_EQ(run->failedIn, Phase::kExpand);
  EXPECT_STREQ(run->error.entries[0].message, kMessageTextOutgrowsBuffer);
  EXPECT_LT(run->text2End, run->buffer.size());
}

// The scratch buffers grow instead of being overrun: a condition of 1 MB, a format block whose
// template is 2 MB.
TEST(Expansion, ConditionAndFormatBuffersGrow) {
  const std::string big(1 << 20, 'x');
  const auto condition =
      runDefines("define BIG = " + big + "\r\n#if BIG == BIG\r\nsame\r\n#endif\r\n");
  ASSERT_TRUE(condition);
  ASSERT_FALSE(condition->failed) << condition->error.entries[0].message;
  EXPECT_EQ(condition->text2().substr(0, 6), "same\r\n");

  const auto format =
      runDefines("define BIG = " + big + "\r\nset s = !@@s%k!@@a..k^\"<$>\"^@BIG@BIG@!@@e\r\n");
  ASSERT_TRUE(format);
  ASSERT_FALSE(format->failed) << format->error.entries[0].message;
  EXPECT_EQ(format->text2(), "set s=\"+" + big + "+\"\r\n");
}

// More defines, scopes and named counters than the tables were first sized for.
TEST(Expansion, TablesGrowBeyondTheirUsualSizes) {
  std::string script;
  for (int n = 0; n < 20000; ++n)
    script += "define D" + std::to_string(n) + " = " + std::to_string(n) + "\r\n";
  for (int n = 0; n < 300; ++n) {
    script += "scope S" + std::to_string(n) + " {\r\ndefine private P = p" + std::to_string(n) +
              "\r\nset p = P\r\n}\r\n";
  }
  for (int n = 0; n < 100; ++n)
    script += "enum(c" + std::to_string(n) + ") E" + std::to_string(n) + ", F" + std::to_string(n) +
              "\r\n";
  script += "set d = D19999 + E99 + F99\r\n";
  const auto run = runDefines(script);
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed) << run->error.entries[0].message;
  EXPECT_EQ(run->table.scopeCount(), 300u);
  const std::string text2 = run->text2();
  EXPECT_NE(text2.find("scope S299\r\nset p=p299\r\n"), std::string::npos);
  EXPECT_NE(text2.find("set d=19999+0+1\r\n"), std::string::npos);
}

TEST(Expansion, RandomBitAndClockComeFromTheEnvironment) {
  DefinesOptions options;
  options.randomBits = 0b0110;
  options.randomLength = 4;
  options.time = LocalTime{1999, 12, 31, 23, 59, 58};
  const auto run = runDefines(
      "set w = WEATHER_ON_MARS, WEATHER_ON_MARS, WEATHER_ON_MARS, WEATHER_ON_MARS\r\n"
      "set d = DATE + TIME\r\n",
      options);
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  EXPECT_EQ(run->text2(), "set w=0,1,1,0\r\nset d=1999.12.31+23:59:58\r\n");
}

TEST(Expansion, WithoutClockAndRandomBitUsesZeros) {
  WorkingBuffer buffer;
  const std::string script = "set d = DATE + TIME + WEATHER_ON_MARS\r\n";
  ASSERT_TRUE(buffer.allocate(script.size()));
  std::memcpy(buffer.data(), script.data(), script.size());
  SilentStatus status;
  RegionTable regions;
  const Text1 text1 = runPreprocessor(buffer, 0, static_cast<std::uint32_t>(script.size()),
                                      PreprocessorSettings{}, ParseEnvironment{}, status, regions);
  DefineTable table;
  const MarkedText marked =
      runDefinePhase(buffer, text1.start, text1.end, PredefinedSettings{}, nullptr, status, table);
  const ExpandedText text2 = runExpansion(buffer, marked, table, nullptr, status);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(buffer.at(text2.start)), text2.end - text2.start),
      "set d=0000.00.00+00:00:00+0\r\n");
}

}  // namespace
}  // namespace qf
