#include "driver/cli/diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

// A buffer with eight bytes of script and the shown text behind it.
struct Shown {
  std::vector<std::uint8_t> buffer;
  std::uint32_t start;
};

Shown shown(const std::string& text) {
  const std::string bytes = std::string(8, 'z') + text + std::string(8, '\0');
  return Shown{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 8};
}

TEST(Diagnostic, MarksTheSpanUnderItsLine) {
  const Shown text = shown("function f\r\nif(a)\r\nset x=\x02y\r\nendfunction");
  ErrorRecord record;
  record.displayStart = text.start;
  record.entries[0] = {"[05] Critical error: unclosed block", text.start + 14, text.start + 16};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "map.j"),
            "map.j: [05] Critical error: unclosed block\n"
            "  line 2 of the shown text:\n"
            "  2 | if(a)\n"
            "    |   ^~\n");
}

TEST(Diagnostic, TwoPlacesControlBytesAndPlacesOutsideTheText) {
  const Shown text = shown("define A=1\r\nset x=\x02y\r\ndefine A=2");
  ErrorRecord record;
  record.displayStart = text.start;
  record.entries[0] = {"[12] Critical error: redeclared", text.start + 29, text.start + 30};
  record.entries[1] = {"[**] Redeclared here", text.start + 7, text.start + 8};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: [12] Critical error: redeclared\n"
            "  line 3 of the shown text:\n"
            "  3 | define A=2\n"
            "    |        ^\n"
            "m: [**] Redeclared here\n"
            "  line 1 of the shown text:\n"
            "  1 | define A=1\n"
            "    |        ^\n");

  record.entries[1] = {};
  record.entries[0] = {"[13] x", 2, 3};  // inside the script, before the shown text
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: [13] x\n  (the place is outside the shown text)\n");

  record.entries[0] = {"[08] y", text.start + 18, text.start + 19};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: [08] y\n  line 2 of the shown text:\n  2 | set x=?y\n    |       ^\n");
}

TEST(Diagnostic, AnErrorWithoutAPlaceShowsOnlyItsMessage) {
  const Shown text = shown("abc");
  ErrorRecord record;
  record.entries[0].message = "[20] Critical error: text outgrows the working buffer";
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: [20] Critical error: text outgrows the working buffer\n");
}

}  // namespace
}  // namespace qf
