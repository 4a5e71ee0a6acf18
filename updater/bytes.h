// The byte-level helpers the updater's readers share: the one white-space test of its texts
// (update.ini, version texts, command lines) and the one pair of little-endian readers of its
// binary formats (PE images, zip archives, the update.new index). Formats that may run short
// read through the checked form; the unchecked form is for bytes the caller has in hand.
#pragma once

#include <cstdint>
#include <string_view>

namespace qfu {

// The blank and the control characters tab to carriage return (\t \n \v \f \r): what the C
// locale's isspace accepts, decided without a locale, so every wchar_t outside them is no space.
constexpr bool isSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The little-endian number in the 2 (4) bytes from `at`; the caller vouches that they are there.
inline std::uint16_t littleEndian16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t littleEndian32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Checked forms: the number at `offset` of `bytes` into `value`, true when all its bytes lie
// within `bytes`. Otherwise false and `value` is left as it was, so a caller that starts it at 0
// reads 0 past the end. The offset is 64 bits wide and compared without adding to it, so no sum
// of file values wraps around to a position inside.
inline bool readLittleEndian16(std::string_view bytes, std::uint64_t offset, std::uint16_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  value = littleEndian16(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
  return true;
}

inline bool readLittleEndian32(std::string_view bytes, std::uint64_t offset, std::uint32_t& value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  value = littleEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
  return true;
}

}  // namespace qfu
