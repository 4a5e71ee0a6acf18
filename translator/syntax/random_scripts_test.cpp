// Phase 4 on random Krell scripts built from the words and marks of the language, run under the
// sanitizers: every run must end, either with a text 3 that holds no marker or filler byte, or
// with [15] or [20] shown against text 3. Braces are kept balanced and strings closed so that most
// scripts get through phases 1 to 3; the pieces then run into each other in every order, which
// reaches the corners of the then-scan, the brace finder, the declaration splitter, the operand
// extents and the definition headers.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/error_record.h"
#include "defines/test_support.h"
#include "parse/parse_pass.h"
#include "syntax/syntax_sweep.h"

namespace qf {
namespace {

const char* const kPieces[] = {
    "if",
    "if ",
    "elseif",
    "else",
    "else ",
    "{",
    "}",
    "{\n",
    "}\n",
    "\n",
    "\n",
    "\n",
    " ",
    "(",
    ")",
    "[",
    "]",
    "++",
    "--",
    "+=",
    "-=",
    "*=",
    "/=",
    "=",
    "==",
    "!=",
    "!",
    "&&",
    "||",
    ",",
    "\"s\"",
    "\"a\\\"b\"",
    "x",
    "y",
    "a",
    "f(1)",
    "arr[f(i)]",
    "loop",
    "whilenot ",
    "whilenot",
    "do",
    "do ",
    "enddo whilenot ",
    "endwhilenot",
    "exitwhen ",
    "return ",
    "return",
    "local ",
    "integer ",
    "real ",
    "nothing ",
    "function ",
    "takes nothing returns nothing",
    "endfunction",
    "method ",
    "endmethod",
    "struct ",
    "endstruct",
    "interface ",
    "endinterface",
    "module ",
    "endmodule",
    "globals",
    "endglobals",
    "library ",
    "endlibrary",
    "scope ",
    "endscope",
    "//! inject main",
    "//! endinject",
    "//! x",
    "//!",
    "native ",
    "constant ",
    "private ",
    "static ",
    "operator",
    "operator[]",
    "operator x=",
    "then",
    "then ",
    "0then",
    "FUNCNAME",
    "call ",
    "set ",
    "static if ",
    "endif",
    "delegate ",
    "implement ",
    "1",
    "0x1F",
    "'abcd'",
    ".",
    ":",
    "<",
    ">",
    "<=",
    "zinc",
    "//! zinc\nlib\n//! endzinc\n",
    "#if 1\n",
    "#else\n",
    "#endif\n",
    "define D = x++\n",
    "D",
};

std::string randomScript(std::mt19937& random) {
  std::string script;
  int depth = 0;
  const int count = static_cast<int>(random() % 120);
  for (int index = 0; index < count; ++index) {
    const char* const piece = kPieces[random() % std::size(kPieces)];
    if (piece[0] == '}') {
      if (depth == 0) continue;
      --depth;
    }
    if (piece[0] == '{') ++depth;
    script += piece;
  }
  while (depth-- > 0) script += "\n}";
  return script;
}

TEST(SyntaxRandomScripts, EveryRunEndsWithACleanTextOrAnErrorShownAgainstIt) {
  std::mt19937 random(20261216);
  int translated = 0, stopped = 0;
  for (int run = 0; run < 1500; ++run) {
    const std::string script = randomScript(random);
    SCOPED_TRACE("script: " + script);
    auto phases = defines_test::runDefines(script);
    ASSERT_TRUE(phases);
    if (phases->failed) continue;
    const Position text3Start = phases->text2End + kTextGap;
    try {
      const Text3 text3 =
          runSyntaxTranslation(phases->buffer, ExpandedText{phases->text2Start, phases->text2End},
                               phases->regions, phases->status);
      ++translated;
      ASSERT_EQ(text3.start, text3Start);
      ASSERT_EQ(*phases->buffer.at(text3.end), 0);
      for (Position at = text3.start; at < text3.end; ++at) {
        const std::uint8_t byte = *phases->buffer.at(at);
        ASSERT_TRUE(byte >= 0x20 || byte == '\r' || byte == '\n' || byte == '\t')
            << "byte " << int{byte} << " at +" << at - text3.start;
      }
    } catch (const CriticalError& error) {
      ++stopped;
      const ErrorRecord& record = error.record();
      ASSERT_EQ(record.displayStart, text3Start);
      const char* const message = record.entries[0].message;
      ASSERT_TRUE(std::strcmp(message, kMessageUnknownBlock) == 0 ||
                  std::strcmp(message, kMessageTextOutgrowsBuffer) == 0)
          << message;
      ASSERT_GE(record.entries[0].start, text3Start);
      ASSERT_LE(record.entries[0].start, record.entries[0].end);
    }
  }
  // The pieces are meant to reach phase 4 often, both ways.
  EXPECT_GT(translated, 300);
  EXPECT_GT(stopped, 300);
}

// What a run of phase 4 gave: text 3, or the error and the text 3 that its report shows. Error
// spans count from the shown text's start, which moves with text 3.
struct Outcome {
  std::string text;
  std::string message;
  Position start = 0, end = 0, origin = 0, originLength = 0;
  Position text3Start = 0;

  bool operator==(const Outcome& other) const {
    return text == other.text && message == other.message && start == other.start &&
           end == other.end && origin == other.origin && originLength == other.originLength;
  }
};

Outcome translateAt(defines_test::DefinesRun& phases, Position freeFrom) {
  Outcome outcome;
  try {
    const Text3 text3 =
        runSyntaxTranslation(phases.buffer, ExpandedText{phases.text2Start, phases.text2End},
                             phases.regions, phases.status, freeFrom);
    outcome.text3Start = text3.start;
    outcome.text.assign(reinterpret_cast<const char*>(phases.buffer.at(text3.start)),
                        text3.end - text3.start);
    EXPECT_EQ(*phases.buffer.at(text3.end), 0);
  } catch (const CriticalError& error) {
    const ErrorEntry& entry = error.record().entries[0];
    const Position shown = error.record().displayStart;
    outcome.text3Start = shown;
    outcome.text = reinterpret_cast<const char*>(phases.buffer.at(shown));
    outcome.message = entry.message;
    outcome.start = entry.start - shown;
    outcome.end = entry.end - shown;
    outcome.origin = entry.origin;
    outcome.originLength = entry.originLength;
  }
  return outcome;
}

std::string printed(const Outcome& outcome) {
  return outcome.message + " [" + std::to_string(outcome.start) + ", " +
         std::to_string(outcome.end) + ") origin " + std::to_string(outcome.origin) + "+" +
         std::to_string(outcome.originLength) + "\n" + outcome.text;
}

// Text 3 written in text 1's place, in front of text 2, is the text (or the error, with its
// report) that it is behind text 2, also when it has to move behind text 2 halfway.
TEST(SyntaxRandomScripts, TextThreeInFrontOfTextTwoIsTheSameAsBehindIt) {
  std::mt19937 random(20261217);
  int moved = 0;
  for (int run = 0; run < 1000; ++run) {
    std::string script = randomScript(random);
    // Now and then a run of increments, each of which grows by half as much again as text 2
    // holds of it, so that text 3 catches up with the sweep.
    if (run % 4 == 0) {
      std::string increments = "function f takes nothing returns nothing\n";
      for (int line = static_cast<int>(random() % 400); line > 0; --line) increments += "x++\n";
      script = increments + "endfunction\n" + script;
    }
    SCOPED_TRACE("script: " + script);
    auto behind = defines_test::runDefines(script);
    auto inFront = defines_test::runDefines(script);
    ASSERT_TRUE(behind && inFront);
    if (behind->failed) continue;
    const Outcome expected = translateAt(*behind, kNoPosition);
    const Outcome got = translateAt(*inFront, inFront->text1Start);
    ASSERT_EQ(expected.text3Start, behind->text2End + kTextGap);
    if (got.text3Start != inFront->text1Start) {
      ASSERT_EQ(got.text3Start, inFront->text2End + kTextGap);
      ++moved;
    }
    ASSERT_TRUE(got == expected) << "behind text 2:\n"
                                 << printed(expected) << "\nin front of it:\n"
                                 << printed(got);
  }
  EXPECT_GT(moved, 50);
}

}  // namespace
}  // namespace qf
