// Byte classes of the phase-1 scanner, from one 256-entry table indexed by an unsigned byte.
//
// The blank rule needs the word-end, sign-end and word-start classes; the character loop copies
// runs of plain bytes without looking at them one by one. Keep the table in step with the
// switch in Scanner::characterLoop: every byte that has a case there must not be plain.
#pragma once

#include <array>
#include <cstdint>

namespace qf::preprocessor {

enum ScanClassBit : std::uint8_t {
  kPlainByte = 1 << 0,  // copied unchanged by the character loop, no test needed
  kWordEdge = 1 << 1,   // $ . 0-9 A-Z _ a-z: a word ends (last byte written) or starts (next byte)
  kSignEnd = 1 << 2,    // * + - /: a blank before a following + or - is kept
  kBadByte = 1 << 3,    // refused as "bad char" outside strings and comments
  kPlainOrBlank = 1 << 4,  // plain, or a space or tab: what a plain run takes
};

extern const std::array<std::uint8_t, 256> kScanClass;

inline bool isPlainByte(std::uint8_t byte) { return kScanClass[byte] & kPlainByte; }
inline bool isPlainOrBlank(std::uint8_t byte) { return kScanClass[byte] & kPlainOrBlank; }
inline bool isWordEdge(std::uint8_t byte) { return kScanClass[byte] & kWordEdge; }
inline bool isSignEnd(std::uint8_t byte) { return kScanClass[byte] & kSignEnd; }
inline bool isBadByte(std::uint8_t byte) { return kScanClass[byte] & kBadByte; }

}  // namespace qf::preprocessor
