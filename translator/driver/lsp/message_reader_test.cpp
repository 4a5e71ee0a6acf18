/*
 * Tests the message reader by feeding inputs in pieces of several sizes and comparing the bodies
 * and faults it hands out. readAll drains next() after every feed, as the reader requires, so a
 * case passes only if the framing comes out the same however the bytes are split.
 */
#include "driver/lsp/message_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf::lsp {
namespace {

// What the reader hands out for a whole input: bodies as they are, faults as "!" + message.
std::vector<std::string> readAll(const std::string& input, std::size_t piece) {
  MessageReader reader;
  std::vector<std::string> out;
  // The last piece is shorter when the input's size is not a multiple of piece.
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.feed(input.data() + at, std::min(piece, input.size() - at));
    for (ReadResult result = reader.next(); result.status != ReadStatus::kNeedMore;
         result = reader.next()) {
      out.push_back(result.status == ReadStatus::kMessage ? result.body
                                                          : std::string("!") + result.error);
    }
  }
  return out;
}

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct FramingCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

TEST(MessageReaderTest, FramesWhateverThePiecesAre) {
  // Ten bytes over the header bound with no header end, so the reader reports it and starts
  // reading again at the following Content-Length.
  const std::string big(kMaxHeaderBytes + 10, 'x');
  const std::vector<FramingCase> cases = {
      {"one message", framed("{}"), {"{}"}},
      {"two in a row", framed("[1]") + framed("[2]"), {"[1]", "[2]"}},
      {"content type and any case",
       "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-LENGTH:  3 \r\n\r\nabc",
       {"abc"}},
      {"empty body", framed(""), {""}},
      {"no length",
       "Content-Type: x\r\n\r\n" + framed("ok"),
       {std::string("!") + kMessageNoContentLength, "ok"}},
      {"length no number",
       "Content-Length: 1x\r\n\r\n" + framed("ok"),
       {std::string("!") + kMessageBadContentLength, "ok"}},
      {"length that wraps",
       "Content-Length: 99999999999999999999999\r\n\r\n" + framed("ok"),
       {std::string("!") + kMessageBadContentLength, "ok"}},
      {"body too long is passed over by its length",
       "Content-Length: 67108865\r\n\r\n" + std::string(67108865, 'y') + framed("ok"),
       {std::string("!") + kMessageContentTooLong, "ok"}},
      {"header block without end",
       big + framed("ok"),
       {std::string("!") + kMessageHeaderTooLong, "ok"}},
      {"incomplete body waits", "Content-Length: 10\r\n\r\nabc", {}},
  };
  for (const FramingCase& each : cases) {
    // Pieces of 1 and 7 bytes split headers and bodies at many different places; pieces of 1 MiB
    // feed most inputs whole.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      // Only the case with a 67108865-byte body, one byte over the 64 MiB bound, exceeds 100000
      // bytes, so it runs with the 1 MiB pieces alone.
      if (piece < 4096 && each.input.size() > 100000) continue;  // small pieces: too slow
      EXPECT_EQ(readAll(each.input, piece), each.expected) << each.name << ", pieces of " << piece;
    }
  }
}

TEST(MessageReaderTest, KeepsNoBytesOnceHandedOut) {
  MessageReader reader;
  // The trailing "Content-Len" begins a header that has no end yet.
  const std::string input = framed("{\"a\":1}") + "Content-Len";
  reader.feed(input.data(), input.size());
  EXPECT_EQ(reader.next().status, ReadStatus::kMessage);
  EXPECT_EQ(reader.next().status, ReadStatus::kNeedMore);
  // Only the unfinished header is left pending: the whole first frame was consumed when its
  // message was handed out.
  EXPECT_EQ(reader.pending(), std::string("Content-Len").size());
}

}  // namespace
}  // namespace qf::lsp
