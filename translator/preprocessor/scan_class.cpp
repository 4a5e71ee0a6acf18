#include "preprocessor/scan_class.h"

#include "text/char_class.h"
#include "text/markers.h"

namespace qf::preprocessor {
namespace {

constexpr bool isWordEdgeByte(int byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z') || byte == '_' || byte == '$' || byte == '.';
}

// Marker bytes that later phases act on. A source byte with one of these values would be read
// as structure, so the scanner refuses it like a byte from 0x80. The lead byte 0x01 is handled
// by its own case (the scanner plants 01 b, 01 5 and 01 r itself); 0x0B and the header bytes
// 0x11-0x14 have cases of their own as the scanner treats them.
constexpr bool isRefusedMarkerByte(int byte) {
  return (byte >= marker::kNameTerminator && byte <= marker::kSetdefRecord) ||
         byte == marker::kContinuationDeclarator || byte == marker::kDeclaratorSeparator;
}

// Bytes with a case of their own in the character loop.
constexpr bool hasCase(int byte) {
  switch (byte) {
    case 0x00:
    case marker::kLead:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case '$':
    case '\'':
    case '*':
    case '/':
    case ';':
    case '\\':
    case '{':
    case '}':
    case marker::kHeaderLineEndWithParameters:
    case marker::kHeaderLineEndNoParameters:
    case marker::kHeaderTakes:
    case marker::kHeaderComma:
      return true;
    default:
      return false;
  }
}

constexpr std::uint8_t classOf(std::uint8_t byte) {
  std::uint8_t bits = 0;
  const bool bad = byte >= 0x80 || isRefusedMarkerByte(byte);
  if (bad) bits |= kBadByte;
  if (!bad && !hasCase(byte)) bits |= kPlainByte | kPlainOrBlank;
  if (byte == ' ' || byte == '\t') bits |= kPlainOrBlank;
  if (isWordEdgeByte(byte)) bits |= kWordEdge;
  if (byte == '*' || byte == '+' || byte == '-' || byte == '/') bits |= kSignEnd;
  return bits;
}

}  // namespace

constexpr std::array<std::uint8_t, 256> kScanClass = byteTable<std::uint8_t>(classOf);

}  // namespace qf::preprocessor
