// Byte classes shared by every phase, and the one way this project builds a 256-entry byte
// table: at compile time, from a function of the byte.
//
// Never use <cctype>: it depends on the locale, and bytes from 0x80 must never count as letters.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace qf {

// A 256-entry table filled at compile time: entry b is fill(b).
template <typename Value, typename Fill>
constexpr std::array<Value, 256> byteTable(Fill fill) {
  std::array<Value, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = fill(static_cast<std::uint8_t>(byte));
  return table;
}

// A set of bytes as a 256-entry table: whether a byte belongs is one load. Built at compile time
// from a list of bytes, a range or a test, and combined from others.
class ByteSet {
 public:
  constexpr ByteSet() = default;
  constexpr ByteSet(std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) member_[byte] = true;
  }

  // The bytes for which test(byte) holds.
  template <typename Test>
  static constexpr ByteSet where(Test test) {
    ByteSet set;
    set.member_ = byteTable<bool>(test);
    return set;
  }
  // The bytes from `first` to `last`, both included.
  static constexpr ByteSet range(std::uint8_t first, std::uint8_t last) {
    return where([=](std::uint8_t byte) { return byte >= first && byte <= last; });
  }

  constexpr ByteSet operator|(const ByteSet& other) const {
    return where([&](std::uint8_t byte) { return member_[byte] || other.member_[byte]; });
  }
  constexpr ByteSet without(const ByteSet& other) const {
    return where([&](std::uint8_t byte) { return member_[byte] && !other.member_[byte]; });
  }

  constexpr bool operator[](std::uint8_t byte) const { return member_[byte]; }

 private:
  std::array<bool, 256> member_{};
};

enum CharClassBit : std::uint8_t {
  kIdentifierChar = 1 << 0,    // 0-9 A-Z a-z _
  kExtendedNameChar = 1 << 1,  // identifier characters plus '.' and ':'
  kBlankChar = 1 << 2,         // space and tab
  kLineEndChar = 1 << 3,       // CR and LF
  kLetterChar = 1 << 4,        // A-Z a-z
};

namespace char_class_detail {

constexpr std::uint8_t classOf(std::uint8_t byte) {
  std::uint8_t bits = 0;
  const bool digit = byte >= '0' && byte <= '9';
  const bool upper = byte >= 'A' && byte <= 'Z';
  const bool lower = byte >= 'a' && byte <= 'z';
  if (upper || lower) bits |= kLetterChar;
  if (digit || upper || lower || byte == '_') bits |= kIdentifierChar | kExtendedNameChar;
  if (byte == '.' || byte == ':') bits |= kExtendedNameChar;
  if (byte == ' ' || byte == '\t') bits |= kBlankChar;
  if (byte == '\r' || byte == '\n') bits |= kLineEndChar;
  return bits;
}

}  // namespace char_class_detail

inline constexpr std::array<std::uint8_t, 256> kCharClass =
    byteTable<std::uint8_t>(char_class_detail::classOf);

constexpr bool isIdentifierChar(std::uint8_t byte) { return kCharClass[byte] & kIdentifierChar; }
constexpr bool isExtendedNameChar(std::uint8_t byte) {
  return kCharClass[byte] & kExtendedNameChar;
}
constexpr bool isBlank(std::uint8_t byte) { return kCharClass[byte] & kBlankChar; }
constexpr bool isLineEnd(std::uint8_t byte) { return kCharClass[byte] & kLineEndChar; }
constexpr bool isLetter(std::uint8_t byte) { return kCharClass[byte] & kLetterChar; }

}  // namespace qf
