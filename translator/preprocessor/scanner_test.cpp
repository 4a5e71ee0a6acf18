// The phase frame and the scanner's rules that golden files cannot show well: exact positions,
// limits at their boundaries, every byte value, and room in the working buffer. The golden
// cases under tests/golden/preprocess cover the constructs themselves.

#include "preprocessor/scanner.h"

#include <gtest/gtest.h>

#include <string>

#include "preprocessor/messages.h"
#include "preprocessor/test_support.h"
#include "text/markers.h"

namespace qf {
namespace {

using test_support::preprocess;
using test_support::PreprocessOptions;

TEST(PreprocessorFrame, SetsStatusDisplayStartAndTextPlace) {
  const auto run = preprocess("a\r\nb");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  ASSERT_EQ(run->status.texts.size(), 1u);
  EXPECT_STREQ(run->status.texts[0], kStatusParseProcessing);
  EXPECT_EQ(run->status.progresses[0], kProgressParseProcessing);
  EXPECT_EQ(run->textStart, 4u + 4u);
  EXPECT_EQ(run->text(), "a\r\nb");
}

TEST(PreprocessorFrame, EmptyScriptGivesEmptyTextFourBytesIn) {
  const auto run = preprocess("");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  EXPECT_EQ(run->textStart, 4u);
  EXPECT_EQ(run->textEnd, 4u);
}

TEST(PreprocessorFrame, ErrorsShowTextOne) {
  const auto run = preprocess("abc }");
  ASSERT_TRUE(run && run->failed);
  EXPECT_EQ(run->error.displayStart, run->textStart);
  EXPECT_EQ(run->error.entryCount(), 1);
}

// Texts whose output is taken back in places (a CR LF before a block, "//! " of text-macro lines)
// must still end with zero bytes, or the next phase would read stale bytes as text.
TEST(PreprocessorFrame, TextOneIsFollowedByZeroBytes) {
  const char* const scripts[] = {
      "if (a)\r\n{\r\n}\r\n",
      "//! textmacro X\r\n//! endtextmacro\r\n",
      "//! runtextmacro X()\r\n",
      "//! zinc\r\nz\r\n//! endzinc\r\n",
  };
  for (const char* script : scripts) {
    const auto run = preprocess(script);
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->failed) << script;
    for (Position at = run->textEnd; at < run->textEnd + 16; ++at) {
      EXPECT_EQ(*run->buffer.at(at), 0) << script << " at +" << at - run->textStart;
    }
  }
}

TEST(PreprocessorBlocks, LinksHoldEachOthersPositions) {
  const auto run = preprocess("a {\r\n  b {\r\n  }\r\n}\r\n");
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  const std::string text = run->text();
  const Position outerOpen = run->textStart + static_cast<Position>(text.find("\x01x"));
  const Position innerOpen = run->textStart + static_cast<Position>(text.find("\x01x", 3));
  const Position innerClose = run->textStart + static_cast<Position>(text.find("\x01y"));
  const Position outerClose = run->textStart + static_cast<Position>(text.rfind("\x01y"));
  ASSERT_LT(innerClose, outerClose);
  EXPECT_EQ(readLink(run->buffer.at(outerOpen + 2)), outerClose);
  EXPECT_EQ(readLink(run->buffer.at(outerClose + 2)), outerOpen);
  EXPECT_EQ(readLink(run->buffer.at(innerOpen + 2)), innerClose);
  EXPECT_EQ(readLink(run->buffer.at(innerClose + 2)), innerOpen);
}

TEST(PreprocessorStrings, BudgetEndsAt2046Characters) {
  const std::string fits = "s = \"" + std::string(2046, 'x') + "\"";
  const auto passed = preprocess(fits);
  ASSERT_TRUE(passed);
  EXPECT_FALSE(passed->failed);
  EXPECT_EQ(passed->text(), "s=\"" + std::string(2046, 'x') + "\"");

  const auto refused = preprocess("s = \"" + std::string(2047, 'x') + "\"");
  ASSERT_TRUE(refused && refused->failed);
  EXPECT_STREQ(refused->error.entries[0].message, kMessageStringUnclosedOrTooBig);
  EXPECT_EQ(refused->spanText(), "\"" + std::string(2047, 'x'));
}

TEST(PreprocessorStrings, LineBreaksAndBackslashPairsAreNotCounted) {
  std::string body;
  for (int i = 0; i < 1500; ++i) body += "\\\"\r\n";
  const auto run = preprocess("s = \"" + body + std::string(2046, 'x') + "\"");
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->failed);
}

// A string is taken sixteen bytes at a time where it can be: escapes, line breaks and the closing
// quote at every place within and across those blocks come out as byte by byte.
TEST(PreprocessorStrings, StopsAtEveryOffsetOfABlock) {
  for (std::size_t offset = 0; offset <= 40; ++offset) {
    const std::string plain(offset, 'a');
    const std::string body = plain + "\\\"" + std::string(40 - offset, 'b') + "\r\n" + plain +
                             "\\\\" + std::string(offset % 7, 'c');
    const auto run = preprocess("s = \"" + body + "\" + x\r\nt = 1");
    ASSERT_TRUE(run) << offset;
    ASSERT_FALSE(run->failed) << offset;
    const std::string expected = "s=\"" + plain + "\\\"" + std::string(40 - offset, 'b') + "\\n" +
                                 plain + "\\\\" + std::string(offset % 7, 'c') + "\"+x\r\nt=1";
    EXPECT_EQ(run->text(), expected) << offset;
  }
}

// Every byte from 0x80 is refused outside strings and comments and kept inside them.
TEST(PreprocessorBytes, HighBytesOnlyInsideStringsAndComments) {
  for (int value = 0x80; value <= 0xFF; ++value) {
    const std::string byte(1, static_cast<char>(value));
    const auto bare = preprocess("a = " + byte + "\r\n");
    ASSERT_TRUE(bare && bare->failed) << value;
    EXPECT_STREQ(bare->error.entries[0].message, kMessageBadChar) << value;
    EXPECT_EQ(bare->spanText(), byte) << value;

    const auto inside = preprocess("s = \"" + byte + "\" // " + byte + "\r\n/* " + byte + " */");
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->failed) << value;
    EXPECT_EQ(inside->text(), "s=\"" + byte + "\"\r\n") << value;
  }
}

// Control bytes that later phases read as markers are refused in the source; the others pass.
TEST(PreprocessorBytes, MarkerControlBytesAreRefused) {
  struct Row {
    char byte;
    bool refused;
  };
  const Row rows[] = {{'\x02', true},  {'\x03', true},  {'\x04', true},  {'\x05', true},
                      {'\x06', true},  {'\x07', true},  {'\x08', true},  {'\x0C', true},
                      {'\x0E', true},  {'\x0B', false}, {'\x0F', false}, {'\x10', false},
                      {'\x1A', false}, {'\x1F', false}, {'\x7F', false}};
  for (const Row& row : rows) {
    const auto run = preprocess(std::string("a") + row.byte + "b");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->failed, row.refused) << int(row.byte);
    if (!row.refused) {
      EXPECT_EQ(run->text(), std::string("a") + row.byte + "b");
    }
  }
}

TEST(PreprocessorBytes, ByteOrderMarkOnlyAtTheScriptStart) {
  const std::string byteOrderMark = "\xEF\xBB\xBF";
  const auto start = preprocess(byteOrderMark + "a");
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->failed);
  EXPECT_EQ(start->text(), "a");

  const auto later = preprocess("a\r\n" + byteOrderMark + "b");
  ASSERT_TRUE(later && later->failed);
  EXPECT_STREQ(later->error.entries[0].message, kMessageBadChar);
}

TEST(PreprocessorBytes, TrailingNulPaddingIsNotAnError) {
  const auto run = preprocess(std::string("a\r\nb\0\0\0", 7));
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->failed);
  EXPECT_EQ(run->text(), "a\r\nb");
}

// An included file far larger than the buffer's spare room: the phase stops with the buffer's
// own error before writing past the end.
TEST(PreprocessorRoom, TextOutgrowingTheBufferIsACriticalError) {
  test_support::FakeIncludeReader reader;
  std::string big;
  for (std::size_t line = 0; big.size() < 10u * 1024 * 1024; ++line) big += "call f(1, 2)\r\n";
  reader.add("lib/big.j", big);
  PreprocessOptions options;
  options.includes = &reader;
  const auto run = preprocess("include \"big.j\"\r\n", options);
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageTextOutgrowsBuffer);
  EXPECT_EQ(run->error.displayStart, run->textStart);
  EXPECT_LT(run->textEnd, run->buffer.size());
}

}  // namespace
}  // namespace qf
