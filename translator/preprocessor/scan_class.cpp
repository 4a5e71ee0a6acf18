#include "preprocessor/scan_class.h"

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

constexpr std::uint8_t classOf(int byte) {
  std::uint8_t bits = 0;
  const bool bad = byte >= 0x80 || isRefusedMarkerByte(byte);
  if (bad) bits |= kBadByte;
  if (!bad && !hasCase(byte)) bits |= kPlainByte;
  if (isWordEdgeByte(byte)) bits |= kWordEdge;
  if (byte == '*' || byte == '+' || byte == '-' || byte == '/') bits |= kSignEnd;
  return bits;
}

}  // namespace

const std::uint8_t kScanClass[256] = {
#define QF_ROW(b)                                                                             \
  classOf(b), classOf(b + 1), classOf(b + 2), classOf(b + 3), classOf(b + 4), classOf(b + 5), \
      classOf(b + 6), classOf(b + 7)
    QF_ROW(0),   QF_ROW(8),   QF_ROW(16),  QF_ROW(24),  QF_ROW(32),  QF_ROW(40),  QF_ROW(48),
    QF_ROW(56),  QF_ROW(64),  QF_ROW(72),  QF_ROW(80),  QF_ROW(88),  QF_ROW(96),  QF_ROW(104),
    QF_ROW(112), QF_ROW(120), QF_ROW(128), QF_ROW(136), QF_ROW(144), QF_ROW(152), QF_ROW(160),
    QF_ROW(168), QF_ROW(176), QF_ROW(184), QF_ROW(192), QF_ROW(200), QF_ROW(208), QF_ROW(216),
    QF_ROW(224), QF_ROW(232), QF_ROW(240), QF_ROW(248),
#undef QF_ROW
};

}  // namespace qf::preprocessor
