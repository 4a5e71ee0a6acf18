/*
 * Tests the counting of bytes against UTF-16 units, the line table kept up to date across edits,
 * the clamping of positions, and the conversion of file URIs.
 */
#include "driver/lsp/document.h"

#include <gtest/gtest.h>

namespace qf::lsp {
namespace {

TEST(DocumentTest, CountsUtf16UnitsAndStrayBytes) {
  struct Case {
    const char* name;
    std::string line;
    std::uint32_t bytes;
    std::uint32_t units;
  };
  // Each case is checked both ways, bytes to units and units back to the same bytes. A lone E9
  // before x is no sequence and counts one unit; in "a\xE2\x82" the cut lead byte and its
  // continuation byte count one unit each.
  const Case cases[] = {
      {"ascii", "abc", 2, 2},
      {"two-byte character", "\xC3\xA9x", 2, 1},
      {"character above U+FFFF", "\xF0\x9F\x98\x80x", 4, 2},
      {"code page byte", "\xE9x", 1, 1},
      {"cut sequence at the end", "a\xE2\x82", 3, 3},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(unitsOfBytes(each.line, each.bytes), each.units) << each.name;
    EXPECT_EQ(bytesOfUnits(each.line, each.units), each.bytes) << each.name;
  }
}

TEST(DocumentTest, AppliesEditsAndKeepsLineStarts) {
  // CR LF, LF and a lone CR each end a line, so the four lines start at bytes 0, 5, 9 and 15.
  Document document("file:///a.j", "/a.j", 1, "one\r\ntwo\nthree\rfour");
  EXPECT_EQ(document.lineCount(), 4u);
  EXPECT_EQ(document.lineText(2), "three");
  // Offsets 6 and 11 bound the replaced bytes "wo\nth".
  document.replace({1, 1}, {2, 2}, "X\nY", 2);
  EXPECT_EQ(document.text(), "one\r\ntX\nYree\rfour");
  EXPECT_EQ(document.lineText(2), "Yree");
  // A CR before the edit pairs with an LF put in after it: one line end, not two.
  document.replace({0, 3}, {1, 0}, "\r", 3);
  document.replace({1, 0}, {1, 0}, "\n", 4);
  EXPECT_EQ(document.text(), "one\r\ntX\nYree\rfour");
  EXPECT_EQ(document.lineCount(), 4u);
  EXPECT_EQ(document.version(), 4);
  // Past the end clamps, as the protocol says for edits.
  document.replace({9, 0}, {12, 5}, "!", 5);
  EXPECT_EQ(document.text(), "one\r\ntX\nYree\rfour!");
  EXPECT_EQ(document.offsetOf({3, 99}), document.text().size());
  EXPECT_FALSE(document.contains({3, 6}));
  EXPECT_FALSE(document.contains({4, 0}));
  EXPECT_TRUE(document.contains({3, 5}));
  EXPECT_EQ(document.positionOf(9).line, 2u);
  EXPECT_EQ(document.positionOf(9).character, 1u);
}

TEST(DocumentTest, TurnsFileUrisIntoPathsAndBack) {
  EXPECT_EQ(pathOfUri("file:///home/a%20b/x.j"), "/home/a b/x.j");
  EXPECT_EQ(pathOfUri("file://localhost/x.j"), "/x.j");
  EXPECT_EQ(pathOfUri("file://server/x.j"), "");
  EXPECT_EQ(pathOfUri("untitled:Untitled-1"), "");
  EXPECT_EQ(pathOfUri("file:///a%00b"), "");
  EXPECT_EQ(uriOfPath("/home/a b/#x.j"), "file:///home/a%20b/%23x.j");
  EXPECT_EQ(pathOfUri(uriOfPath("/t/\xC3\xA9.j")), "/t/\xC3\xA9.j");
}

}  // namespace
}  // namespace qf::lsp
