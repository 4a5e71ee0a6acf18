/*
 * Builds the scanner's byte-class table at compile time from classOf, and a static_assert checks
 * that no case-listed byte is refused or blank.
 */
#include "preprocessor/scan_class.h"

#include "text/char_class.h"

namespace qf::preprocessor {
namespace {

constexpr bool isWordEdgeByte(std::uint8_t byte) {
  return isIdentifierChar(byte) || byte == '$' || byte == '.';
}

constexpr bool hasCase(std::uint8_t byte) {
  for (const std::uint8_t listed : kCaseBytes) {
    if (listed == byte) return true;
  }
  return false;
}

// A byte that is neither refused nor case-listed takes kPlainOrBlank, and kPlainByte too unless it
// is blank. The word-edge and sign-end bits are set independently. 'A' gets plain, plain-or-blank
// and word edge; '/' is case-listed, so it gets only sign end.
constexpr std::uint8_t classOf(std::uint8_t byte) {
  std::uint8_t bits = 0;
  const bool blank = isBlank(byte);
  if (!isRefusedByte(byte) && !hasCase(byte))
    bits |= blank ? kPlainOrBlank : kPlainByte | kPlainOrBlank;
  if (isWordEdgeByte(byte)) bits |= kWordEdge;
  if (byte == '*' || byte == '+' || byte == '-' || byte == '/') bits |= kSignEnd;
  return bits;
}

// A listed byte that is refused or blank would never reach its case.
constexpr bool everyCaseIsReached() {
  for (const std::uint8_t listed : kCaseBytes) {
    if (isRefusedByte(listed) || isBlank(listed)) return false;
  }
  return true;
}
static_assert(everyCaseIsReached(), "a byte with a case of its own is refused or blank");

}  // namespace

constexpr std::array<std::uint8_t, 256> kScanClass = byteTable<std::uint8_t>(classOf);

}  // namespace qf::preprocessor
