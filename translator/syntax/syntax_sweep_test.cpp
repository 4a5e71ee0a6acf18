// Phase 4 on inputs too large for golden files: functions and lines bigger than the areas'
// starting room, which must grow without losing or reordering a byte, and a text 3 that would
// outgrow the working buffer.
#include "syntax/syntax_sweep.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_record.h"
#include "defines/test_support.h"
#include "parse/parse_pass.h"

namespace qf {
namespace {

struct Translated {
  std::string text;
  std::string error;  // the message of a critical error, else empty
};

Translated translate(const std::string& script) {
  auto run = defines_test::runDefines(script);
  EXPECT_TRUE(run && !run->failed);
  if (!run || run->failed) return {};
  try {
    const Text3 text3 = runSyntaxTranslation(
        run->buffer, ExpandedText{run->text2Start, run->text2End}, run->regions, run->status);
    return {std::string(reinterpret_cast<const char*>(run->buffer.at(text3.start)),
                        text3.end - text3.start),
            ""};
  } catch (const CriticalError& error) {
    return {"", error.record().entries[0].message};
  }
}

// A string literal goes to the line as one run, found sixteen bytes at a time: its escapes and
// its closing quote at every place within and across those blocks.
TEST(SyntaxPhase, AStringIsCopiedWholeWhereverItsStopsFall) {
  for (std::size_t offset = 0; offset <= 40; ++offset) {
    SCOPED_TRACE(offset);
    const std::string literal =
        "\"" + std::string(offset, 'y') + "\\\" && \\\\" + std::string(40 - offset, 'z') + "\"";
    const Translated result = translate("function f takes nothing returns nothing\nPrint(" +
                                        literal + " + s)\nendfunction\n");
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.text, "function f takes nothing returns nothing\r\ncall Print(" + literal +
                               "+s)\r\nendfunction");
  }
}

TEST(SyntaxPhase, AFunctionLargerThanTheAreasStartingRoomKeepsEveryLineInOrder) {
  // 30,000 statements (about 700 KiB of body) after 5,000 late locals (about 120 KiB), so both
  // areas must grow; every late local is split into declaration and assignment.
  std::string script = "function f takes nothing returns nothing\ncall Start()\n";
  std::string locals, body = "call Start()\r\n";
  for (int index = 0; index < 5000; ++index) {
    const std::string name = "variable_number_" + std::to_string(index);
    script += "local integer " + name + " = G(" + std::to_string(index) + ")\n";
    locals += "local integer " + name + "\r\n";
    body += "set " + name + "=G(" + std::to_string(index) + ")\r\n";
  }
  for (int index = 0; index < 30000; ++index) {
    script += "Call(" + std::to_string(index) + ", argument_text)\n";
    body += "call Call(" + std::to_string(index) + ",argument_text)\r\n";
  }
  script += "endfunction\n";
  const Translated result = translate(script);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text,
            "function f takes nothing returns nothing\r\n" + locals + body + "endfunction");
}

TEST(SyntaxPhase, ALineLongerThanTheLineBufferWithItsGeneratedStatements) {
  // One call with 3,000 post-increments: the line and its statements are far over 16 KiB.
  std::string call = "call G(", expectedCall = "call G(", after;
  for (int index = 0; index < 3000; ++index) {
    const std::string name = "counter_" + std::to_string(index);
    call += (index ? "," : "") + name + "++";
    expectedCall += (index ? "," : "") + name;
  }
  for (int index = 2999; index >= 0; --index) {
    const std::string name = "counter_" + std::to_string(index);
    after += "set " + name + "=" + name + "+1\r\n";
  }
  const Translated result =
      translate("function f takes nothing returns nothing\n" + call + ")\nendfunction\n");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.text, "function f takes nothing returns nothing\r\n" + expectedCall + ")\r\n" +
                             after + "endfunction");
}

TEST(SyntaxPhase, TextThreeThatOutgrowsTheBufferIsACriticalError) {
  // Each `a[f()]++` of 9 bytes brings two statements of about 30 bytes. Text 2 is moved near
  // the end of the buffer so that only 8 KiB are left behind it. (No braces: their links would
  // not follow the move.)
  std::string line = "call G(";
  for (int index = 0; index < 4000; ++index) line += index ? ",a[f()]++" : "a[f()]++";
  const std::string script =
      "function f takes nothing returns nothing\n" + line + ")\nendfunction\n";
  auto run = defines_test::runDefines(script);
  ASSERT_TRUE(run && !run->failed);
  const std::size_t text2Length = run->text2End - run->text2Start;
  const Position lateStart =
      static_cast<Position>(run->buffer.size() - text2Length - 8192 - kTextGap - 1);
  std::memmove(run->buffer.at(lateStart), run->buffer.at(run->text2Start), text2Length + 1);
  try {
    runSyntaxTranslation(run->buffer,
                         ExpandedText{lateStart, static_cast<Position>(lateStart + text2Length)},
                         run->regions, run->status);
    FAIL() << "text 3 fitted into 8 KiB";
  } catch (const CriticalError& error) {
    EXPECT_STREQ(error.record().entries[0].message, kMessageTextOutgrowsBuffer);
    EXPECT_EQ(error.record().displayStart, lateStart + text2Length + kTextGap);
  }
}

TEST(SyntaxPhase, ABraceWhoseLinkLeadsBackwardsStopsTheRunWithoutWritingThere) {
  // A copy of text 2 further on still links to the close markers of the original, which lie
  // before it: no keyword may be written there.
  auto run = defines_test::runDefines("nothing f() {\nif (a) {\ncall A()\n}\n}\n");
  ASSERT_TRUE(run && !run->failed);
  const std::size_t length = run->text2End - run->text2Start;
  const std::string original(reinterpret_cast<const char*>(run->buffer.at(run->text2Start)),
                             length);
  const Position copy = run->text2End + 64;
  std::memcpy(run->buffer.at(copy), original.data(), length);
  try {
    runSyntaxTranslation(run->buffer, ExpandedText{copy, static_cast<Position>(copy + length)},
                         run->regions, run->status);
    FAIL() << "a backward link was taken";
  } catch (const CriticalError& error) {
    EXPECT_STREQ(error.record().entries[0].message, kMessageUnknownBlock);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run->buffer.at(run->text2Start)), length),
            original);
}

}  // namespace
}  // namespace qf
