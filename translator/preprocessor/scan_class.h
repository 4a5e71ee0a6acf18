// Byte classes of the phase-1 scanner, from one 256-entry table indexed by an unsigned byte.
//
// The blank rule needs the word-end, sign-end and word-start classes; the character loop copies
// runs of plain bytes without looking at them one by one. QF_SCANNER_CASE_BYTES is the one list
// of the bytes with a case of their own in Scanner::characterLoop: the table leaves them out of
// the plain bytes, the loop switches on them as CaseByte with every enumerator required (a byte
// added here without its case does not compile), and the tests read kCaseBytes.
#pragma once

#include <array>
#include <cstdint>

#include "text/markers.h"

namespace qf::preprocessor {

// One row a byte: X(name, byte).
#define QF_SCANNER_CASE_BYTES(X)                                        \
  X(kEndOfInput, 0x00)                                                  \
  X(kLeadMarker, marker::kLead)                                         \
  X(kCarriageReturn, '\r')                                              \
  X(kLineFeed, '\n')                                                    \
  X(kRawcodeQuote, '\'')                                                \
  X(kSlash, '/')                                                        \
  X(kStar, '*')                                                         \
  X(kDollar, '$')                                                       \
  X(kBackslash, '\\')                                                   \
  X(kSemicolon, ';')                                                    \
  X(kBraceOpen, '{')                                                    \
  X(kBraceClose, '}')                                                   \
  X(kStringQuote, '"')                                                  \
  X(kHeaderTakes, marker::kHeaderTakes)                                 \
  X(kHeaderComma, marker::kHeaderComma)                                 \
  X(kHeaderLineEndWithParameters, marker::kHeaderLineEndWithParameters) \
  X(kHeaderLineEndNoParameters, marker::kHeaderLineEndNoParameters)

// The bytes of the list by name; any other byte is plain, a blank or refused.
enum class CaseByte : std::uint8_t {
#define QF_CASE_BYTE_ENUMERATOR(name, byte) name = byte,
  QF_SCANNER_CASE_BYTES(QF_CASE_BYTE_ENUMERATOR)
#undef QF_CASE_BYTE_ENUMERATOR
};

inline constexpr std::uint8_t kCaseBytes[] = {
#define QF_CASE_BYTE_VALUE(name, byte) byte,
    QF_SCANNER_CASE_BYTES(QF_CASE_BYTE_VALUE)
#undef QF_CASE_BYTE_VALUE
};

// Marker bytes that later phases act on. A source byte with one of these values would be read
// as structure, so the scanner refuses it like a byte from 0x80. The lead byte 0x01 and the
// header bytes 0x11-0x14 have cases of their own (the scanner plants 01 b, 01 5, 01 r and the
// header bytes itself).
constexpr bool isRefusedByte(std::uint8_t byte) {
  return byte >= 0x80 || (byte >= marker::kNameTerminator && byte <= marker::kSetdefRecord) ||
         byte == marker::kContinuationDeclarator || byte == marker::kDeclaratorSeparator;
}

enum ScanClassBit : std::uint8_t {
  kPlainByte = 1 << 0,  // copied unchanged by the character loop, no test needed
  kWordEdge = 1 << 1,   // $ . 0-9 A-Z _ a-z: a word ends (last byte written) or starts (next byte)
  kSignEnd = 1 << 2,    // * + - /: a blank before a following + or - is kept
  kPlainOrBlank = 1 << 3,  // plain, or a space or tab: what a plain run takes
};

extern const std::array<std::uint8_t, 256> kScanClass;

inline bool isPlainByte(std::uint8_t byte) { return kScanClass[byte] & kPlainByte; }
inline bool isPlainOrBlank(std::uint8_t byte) { return kScanClass[byte] & kPlainOrBlank; }
inline bool isWordEdge(std::uint8_t byte) { return kScanClass[byte] & kWordEdge; }
inline bool isSignEnd(std::uint8_t byte) { return kScanClass[byte] & kSignEnd; }

}  // namespace qf::preprocessor
