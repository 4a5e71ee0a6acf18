// Byte classes shared by every phase, from one 256-entry table.
//
// Never use <cctype>: it depends on the locale, and bytes from 0x80 must never count as letters.
#pragma once

#include <cstdint>

namespace qf {

enum CharClassBit : std::uint8_t {
  kIdentifierChar = 1 << 0,    // 0-9 A-Z a-z _
  kExtendedNameChar = 1 << 1,  // identifier characters plus '.' and ':'
  kBlankChar = 1 << 2,         // space and tab
  kLineEndChar = 1 << 3,       // CR and LF
  kHexDigitChar = 1 << 4,      // 0-9 A-F a-f
};

extern const std::uint8_t kCharClass[256];

inline bool isIdentifierChar(std::uint8_t byte) { return kCharClass[byte] & kIdentifierChar; }
inline bool isExtendedNameChar(std::uint8_t byte) { return kCharClass[byte] & kExtendedNameChar; }
inline bool isBlank(std::uint8_t byte) { return kCharClass[byte] & kBlankChar; }
inline bool isLineEnd(std::uint8_t byte) { return kCharClass[byte] & kLineEndChar; }
inline bool isHexDigit(std::uint8_t byte) { return kCharClass[byte] & kHexDigitChar; }

}  // namespace qf
