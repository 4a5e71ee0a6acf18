// Phases 1 to 3 on random scripts built from the pieces of the define language, run under the
// sanitizers: every run must end, either with a text 2 or with a critical error whose spans lie in
// text 1, and must give back every argument terminator it replaced. The pieces are chosen so that
// most scripts get far into phase 3: uses with and without arguments, angle brackets, nested and
// broken argument lists, overloads, setdef and undef, conditionals, format blocks, text macros
// and defines that reach themselves.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "defines/test_support.h"
#include "defines/text_scan.h"
#include "text/markers.h"

namespace qf {
namespace {

using defines_test::runDefines;

const char* const kPieces[] = {
    // Definitions: whole lines, so that most scripts get through phases 1 and 2.
    "define A = 1\n",
    "define B(x) = [x]\n",
    "define B = b0\n",
    "define C(x, y) = x##y\n",
    "define D = B(A)\n",
    "define E(x) = B(<x, x>)\n",
    "define F(x) = C(x, 1+x)\n",
    "define G = G\n",
    "define H = `A x`\n",
    "define <I.J> = ij\n",
    "define K = {\nB(1)\n}\n",
    "define L(x) = F(<x>)\n",
    "setdef A = 2\n",
    "setdef B(y) = (y)\n",
    "undef A\n",
    "undef B\n",
    "enum E1, E2\n",
    "scope S {\ndefine private A = s\nset s = A\n}\n",
    "library L { define private B = l\n}\n",
    "scope T\n{\nundef A\nendscope\n",
    "/* note */ setdef A = 3\n",
    "set a = 1; define M = 1\n",
    "debug define N = 2\n",
    "#if A == 1\nset i = A\n#elseif B\nset i = B\n#else\nset i = 0\n#endif\n",
    "#if A == 2\n#error stop\n#endif\n",
    "//! textmacro T takes P\ncall $P$(A)\n//! endtextmacro\n",
    "//! runtextmacro T(\"B\")\n",
    "//! runtextmacro T(\"E(1\")\n",
    "set f = !@@s\"%d\"!@@a..d^\"<$>\"^@A@!@@e\n",
    "set g = !@@s\"%q\"!@@a..d^\"<$>\"^@A@!@@e\n",
    // Pieces of lines: uses, arguments and their mistakes.
    "set v = ",
    "A",
    "B",
    "B(",
    "C(",
    "E(",
    "F(",
    "L(",
    "(",
    ")",
    ",",
    "<",
    ">",
    " + ",
    "\"s,)\"",
    "COUNTER",
    "WEATHER_ON_MARS",
    "I.J",
    "##",
    "x",
    "1",
    "\n",
    "\n",
    "\n",
};

std::string randomScript(std::mt19937& random) {
  std::string script;
  const int pieces = std::uniform_int_distribution<int>(1, 40)(random);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  for (int i = 0; i < pieces; ++i) script += kPieces[pick(random)];
  return script;
}

TEST(RandomScripts, EndWithText2OrWithAnErrorShownInText1) {
  std::mt19937 random(20261216);
  int expanded = 0;
  int failedInPhase3 = 0;
  int listed = 0;  // runs whose phase 2 went by phase 1's list, checked against the whole sweep
  for (int trial = 0; trial < 1000; ++trial) {
    const std::string script = randomScript(random);
    const auto run = runDefines(script);
    ASSERT_TRUE(run);
    if (run->listedLines) ++listed;
    if (run->failed) {
      const ErrorRecord& error = run->error;
      ASSERT_EQ(error.entries[0].message[0], '[') << script;
      ASSERT_EQ(error.displayStart, run->text1Start) << script;
      for (int entry = 0; entry < error.entryCount(); ++entry) {
        // Phase 1 writes what it shows at the end of text 1, so its spans may reach it.
        ASSERT_LE(error.entries[entry].start, error.entries[entry].end) << script;
        ASSERT_GE(error.entries[entry].start, run->text1Start) << script;
        if (run->failedIn != defines_test::Phase::kPreprocess) {
          ASSERT_LE(error.entries[entry].end, run->text1End + 1) << script;
        }
      }
      if (run->failedIn == defines_test::Phase::kExpand) ++failedInPhase3;
    } else {
      ++expanded;
      EXPECT_EQ(*run->buffer.at(run->text2End), 0) << script;
    }
    // No argument end byte of phase 3 stays in text 1.
    const std::uint8_t* at = run->buffer.at(run->text1Start);
    const std::uint8_t* const end = run->buffer.at(run->text1End);
    while (at < end) {
      if (*at == '"') {
        at = scan::skipString(at);
      } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
        at += unit;
      } else {
        ASSERT_NE(*at, marker::kArgumentEnd) << script;
        ++at;
      }
    }
  }
  // The pieces must keep reaching phase 3 both ways, or the test would check little.
  EXPECT_GT(expanded, 100);
  EXPECT_GT(failedInPhase3, 200);
  EXPECT_GT(listed, 100);
}

}  // namespace
}  // namespace qf
