/*
 * Checks the byte-class table against independently written lists for all 256 byte values.
 */
#include "preprocessor/scan_class.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qf::preprocessor {
namespace {

// The cast to char lets bytes above 0x7F be looked up in the string_view.
bool inSet(std::string_view set, int byte) {
  return set.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool listed(int byte) {
  for (const std::uint8_t caseByte : kCaseBytes) {
    if (caseByte == byte) return true;
  }
  return false;
}

constexpr std::string_view kWordEdges =
    "$.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kSignEnds = "*+-/";
// Marker bytes of later phases that the scanner refuses in the source.
constexpr std::string_view kRefusedControlBytes = "\x02\x03\x04\x05\x06\x07\x08\x0C\x0E";

TEST(ScanClass, WordEdgesAreIdentifierCharactersWithDollarAndDot) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(isWordEdge(static_cast<std::uint8_t>(byte)), inSet(kWordEdges, byte)) << byte;
  }
}

TEST(ScanClass, SignEndsAreTheFourOperators) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(isSignEnd(static_cast<std::uint8_t>(byte)), inSet(kSignEnds, byte)) << byte;
  }
}

// Each byte is exactly one of refused, blank, case-listed or plain. '/' is listed and so not
// plain, a space is blank, and 0x80 is refused.
TEST(ScanClass, EveryByteIsPlainOrHasACaseOrIsRefused) {
  for (int byte = 0; byte < 256; ++byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    const bool refused = byte >= 0x80 || inSet(kRefusedControlBytes, byte);
    const bool blank = byte == ' ' || byte == '\t';
    EXPECT_EQ(isRefusedByte(value), refused) << byte;
    EXPECT_EQ(isPlainByte(value), !refused && !blank && !listed(byte)) << byte;
    // What starts a plain run: a plain byte, a space or a tab.
    EXPECT_EQ(isPlainOrBlank(value), isPlainByte(value) || blank) << byte;
  }
}

}  // namespace
}  // namespace qf::preprocessor
