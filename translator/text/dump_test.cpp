/*
 * Checks the dump rendering against pairs of raw bytes and expected text. One table covers each
 * form once, including fallbacks for lone CR, LF and unknown lead codes. Further tests cover a
 * linked marker cut off by the end, links shown relative to a working text's start, and
 * test_support::workingTextEnd running past zero bytes inside links and records.
 */
#include "text/dump.h"

#include <gtest/gtest.h>

#include <string>

#include "text/markers.h"
#include "text/test_support.h"

namespace qf {
namespace {

// Link bytes of the position 0x12345678.
const std::string kLink = "\x78\x56\x34\x12";
// Eight 0x06 bytes are the whole filler run that a block close absorbs in its full form.
const std::string kFillers(8, '\x06');

// The lead byte 0x01 and what follows it.
std::string lead(const char* rest) { return std::string("\x01") + rest; }

// Each row pairs the raw bytes with their expected rendering.
struct DumpRow {
  std::string bytes;
  std::string shown;
};

// Bytes dumped with link base 0x12345600, so the links above show as +120.
TEST(Dump, EveryFormOnce) {
  // Links in these rows are 0x12345678, so with base 0x12345600 they show as +120. lead("90\r\n")
  // shows the marker, then '0' as plain text, then a line break. lead("z") has no row, so the lead
  // byte falls back to hex and 'z' is shown on its own.
  const DumpRow rows[] = {
      {"abc", "abc"},
      {"a\r\nb", "a\nb"},
      {"a\rb\nc", "a<x0D>b<x0A>c"},
      {"a b", "a b"},
      {"a \r\nb ", "a<sp>\nb<sp>"},
      {"a<b", "a<<b"},
      {"\t", "<x09>"},
      {"\xE4\xB8", "<xE4><xB8>"},
      {lead("x") + kLink, "<block-open ->+120>"},
      {lead("x") + std::string(4, '\0'), "<block-open ->?>"},
      {lead("y") + kLink + kFillers + "\r\n", "<block-close ->+120>\n"},
      {lead("y") + kLink + std::string(3, '\x06'), "<block-close ->+120><filler*3>"},
      {lead("s") + kLink, "<jump ->+120>"},
      {lead("a"), "<condition-end>"},
      {lead("i"), "<conditional>"},
      {lead("e"), "<skip>"},
      {lead("g"), "<error>"},
      {lead("90\r\n"), "<region>0\n"},
      {lead("c"), "<single-line-define>"},
      {lead("d"), "<multi-line-define>"},
      {lead("u"), "<undef>"},
      {lead("6"), "<counter>"},
      {lead("7"), "<random-bit>"},
      {"ff" + lead("8"), "ff<function-name>"},
      {lead("0"), "<then>"},
      {lead("1"), "<close-paren>"},
      {lead("f"), "<loop-end>"},
      {lead("3"), "<end-globals>"},
      {lead("p"), "<increment>"},
      {lead("m"), "<decrement>"},
      {lead("r"), "<end-of-file>"},
      {lead("b"), "<joined-line>"},
      {lead("5"), "<protected-comment>"},
      {lead("z"), "<x01>z"},
      {"\x02", "<name-end>"},
      {"\x03", "<value-end>"},
      {"\x04", "<argument-end>"},
      {"\x05\x05\x05", "<filler-05*3>"},
      {"\x06", "<filler>"},
      {"\x07", "<enum-item-end>"},
      {std::string("\x08\x02") + kLink + " N", "<setdef 2 ->+120> N"},
      {"\x0B", "<string-quote>"},
      {"\x0C", "<continuation-declarator>"},
      {"\x0E", "<declarator-separator>"},
      {"\x11\x12\x13\x14", "<header-end-params><header-end><header-takes><header-comma>"},
      {"\x80\x81", "<x80><x81>"},
  };
  for (const DumpRow& row : rows) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(row.bytes.data());
    // The expected text is also the failure message, so a failing row can be found by its form.
    EXPECT_EQ(dumpBytes(begin, begin + row.bytes.size(), 0x12345600), row.shown)
        << "bytes of " << row.shown;
  }
}

TEST(Dump, MarkerCutOffAtTheEndShowsItsBytes) {
  // 'x' names a linked marker but no link bytes follow it. So the first lead is shown in hex, then
  // 'x', then the last lead, which has no byte after it.
  const std::string bytes = "\x01x\x01";
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(dumpBytes(begin, begin + bytes.size(), 0), "<x01>x<x01>");
}

TEST(Dump, WorkingTextLinksRelativeToItsStart) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(16));
  std::uint8_t* text = buffer.at(20);
  text[0] = 'a';
  text[1] = marker::kLead;
  text[2] = marker::kBlockOpen;
  // The link is 27 and the base is 20, so it shows as +7. The close link of 21 shows as +1.
  writeLink(text + 3, 20 + 7);
  text[7] = marker::kLead;
  text[8] = marker::kBlockClose;
  writeLink(text + 9, 20 + 1);
  EXPECT_EQ(dumpWorkingText(buffer, 20, 20 + 13), "a<block-open ->+7><block-close ->+1>");
  // An empty range renders as an empty string.
  EXPECT_EQ(dumpWorkingText(buffer, 20, 20), "");
}

TEST(Dump, TextEndPassesOverZeroBytesOfLinksAndRecords) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(16));
  // The layout is 'a', lead 'x' with a zero link, "b", 0x02, a zero, 0x02 0x03, "c", then a setdef
  // record with count 1 and a zero link, then 'd'. The expected end lies just past 'd', so none of
  // the zero bytes end the text.
  const std::string text = std::string("a\x01x") + std::string(4, '\0') + "b\x02" +
                           std::string(1, '\0') + "\x02\x03" + "c\x08\x01" + std::string(4, '\0') +
                           "d";
  std::copy(text.begin(), text.end(), buffer.at(8));
  EXPECT_EQ(test_support::workingTextEnd(buffer, 8), 8 + text.size());
  // Starting exactly at the end returns that same end.
  EXPECT_EQ(test_support::workingTextEnd(buffer, 8 + static_cast<Position>(text.size())),
            8 + text.size());
}

}  // namespace
}  // namespace qf
