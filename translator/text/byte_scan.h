// Small steps over the bytes of a text that every phase takes: comparing a word, passing over a
// string literal or a run of one byte, and stepping along a text whose linked markers and
// strings are single units.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/char_class.h"

namespace qf {

// Whether a keyword ends is decided by the byte after it: a byte no higher than the bound ends
// it. Every byte below the space is a control byte: a line end, a marker byte, the text's NUL.
inline constexpr std::uint8_t kUpToSpace = 0x20;   // at a space or a control byte
inline constexpr std::uint8_t kBelowSpace = 0x1F;  // at a control byte only: no word follows

// Whether the bytes at `at` begin with `word`, compared one by one: the comparison stops at the
// first difference, so it never reads past the byte that ends an input (a NUL or a line end,
// which no word holds). For inputs that end where they end: the script, included files, value
// texts outside the working buffer.
template <std::size_t N>
constexpr bool startsWith(const std::uint8_t* at, const char (&word)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (at[i] != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}
inline bool startsWith(const std::uint8_t* at, std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (at[i] != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// The same for a text inside the working buffer, whose zero bytes run on far past any word
// behind the text: the whole word is compared at once, and for a literal word the compiler
// makes that a few loads and compares of two, four or eight bytes.
template <std::size_t N>
bool bufferStartsWith(const std::uint8_t* at, const char (&word)[N]) {
  return std::memcmp(at, word, N - 1) == 0;
}
inline bool bufferStartsWith(const std::uint8_t* at, std::string_view word) {
  return std::memcmp(at, word.data(), word.size()) == 0;
}

// Whether the bytes [at, end) begin with `word`: a text that ends before the word does not,
// and nothing at or past `end` is read. For the phases' own buffers, whose written part ends
// where their bytes stop meaning anything (a line being built, an area of collected lines).
template <std::size_t N>
bool boundedStartsWith(const std::uint8_t* at, const std::uint8_t* end, const char (&word)[N]) {
  return end - at >= static_cast<std::ptrdiff_t>(N - 1) && std::memcmp(at, word, N - 1) == 0;
}
inline bool boundedStartsWith(const std::uint8_t* at, const std::uint8_t* end,
                              std::string_view word) {
  // An empty view may hold no pointer at all, which memcmp must not be given.
  return end - at >= static_cast<std::ptrdiff_t>(word.size()) &&
         (word.empty() || std::memcmp(at, word.data(), word.size()) == 0);
}

// The first byte in [at, end) that is not `byte`, or `end`. Eight bytes are compared at once
// while eight are left: the first of them that differs is found from the lowest bit of the
// difference that is set (the highest on a big-endian processor, where the first byte is the
// word's top one). Meant for runs that are often several words long, such as the fillers that
// a consumed block marker leaves.
inline const std::uint8_t* pastRunOf(const std::uint8_t* at, const std::uint8_t* end,
                                     std::uint8_t byte) {
  const std::uint64_t eightOfThem = 0x0101010101010101ull * byte;
  for (; end - at >= 8; at += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, at, 8);
    const std::uint64_t other = eight ^ eightOfThem;
    if (other == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return at + std::countr_zero(other) / 8;
    } else {
      return at + std::countl_zero(other) / 8;
    }
  }
  while (at < end && *at == byte) ++at;
  return at;
}
inline std::uint8_t* pastRunOf(std::uint8_t* at, const std::uint8_t* end, std::uint8_t byte) {
  return const_cast<std::uint8_t*>(pastRunOf(static_cast<const std::uint8_t*>(at), end, byte));
}

// `at` is on an opening double quote. Returns the byte after the closing quote, or the NUL that
// ends the text first. A backslash is taken together with the byte after it.
inline const std::uint8_t* skipString(const std::uint8_t* at) {
  ++at;
  for (;;) {
    const std::uint8_t byte = *at;
    if (byte == '"') return at + 1;
    if (byte == 0) return at;
    if (byte == '\\' && at[1] != 0) ++at;
    ++at;
  }
}
inline std::uint8_t* skipString(std::uint8_t* at) {
  return const_cast<std::uint8_t*>(skipString(static_cast<const std::uint8_t*>(at)));
}

// The first byte from `at` on that is no space or tab. Indentation comes in runs of spaces, so
// four are compared at once while they last; the caller keeps three bytes readable behind the
// text's end (a NUL or a line end stops the scan there).
template <typename Byte>
Byte* pastBlanks(Byte* at) {
  for (;;) {
    std::uint32_t four;
    std::memcpy(&four, at, 4);
    if (four != 0x20202020u) break;
    at += 4;
  }
  while (isBlank(*at)) ++at;
  return at;
}

// One step along a working text: over a string literal as a whole (a string may hold any byte
// but its quote), over a linked unit as a whole (a link may hold any byte, a NUL or a CR LF
// among them), else over one byte. `unitLength(at)` gives the length of the linked unit that
// starts at `at`, or 0; which units a text holds depends on the phase that reads it.
template <typename Byte, typename UnitLength>
Byte* stepOverUnit(Byte* at, UnitLength unitLength) {
  if (*at == '"') return skipString(at);
  if (const std::uint32_t unit = unitLength(at)) return at + unit;
  return at + 1;
}

// Block helpers: each looks at the sixteen bytes at `at` (all sixteen are read; the caller keeps
// them inside its memory) and answers for all of them at once.
//
// Whether the processor compares sixteen bytes at once. With SSE2 (every 64-bit x86 processor)
// each helper is a few vector instructions. Without it (the 32-bit Windows build, made for any
// Pentium Pro or later) the compiler would carry out the vector compares a byte at a time, every
// byte and every stop in a long straight run of instructions; there the helpers are loops over
// the bytes that end at the first stop instead. Both forms give the same answers, which a test
// compares; a scan that classifies every byte of a block uses them only where kVectorUnit holds.
// QF_BYTEWISE_BLOCKS (a CMake option) builds the byte-by-byte form on any processor, so that
// the 64-bit Windows build and native test runs can go through what the 32-bit build runs.
namespace block_scan {
namespace vector {}
namespace bytewise {}
}  // namespace block_scan
#if defined(__SSE2__) && !defined(QF_BYTEWISE_BLOCKS)
inline constexpr bool kVectorUnit = true;
namespace block_form = block_scan::vector;
#else
inline constexpr bool kVectorUnit = false;
namespace block_form = block_scan::bytewise;
#endif

namespace block_scan {
// Blocks stay inside the functions that use them, passed by reference: a vector passed or
// returned by value would change the calling convention where the processor has no vector unit
// (the 32-bit Windows build).
using Block = std::uint8_t __attribute__((vector_size(16)));

template <typename Flags>
inline std::uint32_t bytesBeforeFirst(const Flags& found) {
  std::uint64_t halves[2];
  std::memcpy(halves, &found, 16);
  if (halves[0] != 0) return static_cast<std::uint32_t>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<std::uint32_t>(std::countr_zero(halves[1])) / 8;
  return 16;
}
// The top bit of every byte of a 64-bit word: a compare's marks reduced to one bit a byte.
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// A compare's sixteen marks as sixteen bits, byte i in bit i: one instruction where the
// processor has SSE2, else each half's top bits gathered into one byte by a multiply (every
// product bit that lands in the top byte comes from exactly one mark).
template <typename Flags>
inline std::uint32_t bitsOf(const Flags& found) {
#if defined(__SSE2__)
  using Signed = char __attribute__((vector_size(16)));
  return static_cast<std::uint32_t>(
      __builtin_ia32_pmovmskb128(reinterpret_cast<const Signed&>(found)));
#else
  constexpr std::uint64_t kGather = 0x0002040810204081ull;
  std::uint64_t halves[2];
  std::memcpy(halves, &found, 16);
  const auto low = static_cast<std::uint32_t>(((halves[0] & kHighBits) * kGather) >> 56);
  const auto high = static_cast<std::uint32_t>(((halves[1] & kHighBits) * kGather) >> 56);
  return low | high << 8;
#endif
}

// The vector form.
namespace vector {

template <typename... Stops>
inline void markAny(std::uint64_t (&halves)[2], const std::uint8_t* at, Stops... stops) {
  Block block;
  std::memcpy(&block, at, 16);
  const auto found = ((block == stops) | ...);
  std::memcpy(halves, &found, 16);
  halves[0] &= kHighBits;
  halves[1] &= kHighBits;
}

template <typename... Stops>
inline void identifierAndStopBits(const std::uint8_t* at, std::uint32_t& identifier,
                                  std::uint32_t& stops, Stops... stopBytes) {
  Block block;
  std::memcpy(&block, at, 16);
  const Block lower = block | 0x20;
  const auto letter = static_cast<Block>(lower - 'a') < 26;
  const auto digit = static_cast<Block>(block - '0') < 10;
  identifier = bitsOf(letter | digit | (block == '_'));
  stops = bitsOf(((block == stopBytes) | ...));
}

template <typename... Stops>
inline std::uint32_t bitsOfAny(const std::uint8_t* at, Stops... stops) {
  Block block;
  std::memcpy(&block, at, 16);
  return bitsOf(((block == stops) | ...));
}

template <typename... Stops>
inline std::uint32_t bytesBeforeAny(const std::uint8_t* at, Stops... stops) {
  Block block;
  std::memcpy(&block, at, 16);
  const auto found = ((block == stops) | ...);
  return bytesBeforeFirst(found);
}

template <typename... Stops>
inline std::uint32_t bytesBeforeBelowOrAny(const std::uint8_t* at, std::uint8_t below,
                                           Stops... stops) {
  Block block;
  std::memcpy(&block, at, 16);
  const auto found = (block < below) | ((block == stops) | ...);
  return bytesBeforeFirst(found);
}

}  // namespace vector

// The byte-by-byte form.
namespace bytewise {

template <typename... Stops>
inline void markAny(std::uint64_t (&halves)[2], const std::uint8_t* at, Stops... stops) {
  halves[0] = halves[1] = 0;
  for (std::uint32_t index = 0; index < 16; ++index) {
    if (((at[index] == stops) || ...)) halves[index / 8] |= std::uint64_t{0x80} << (index % 8 * 8);
  }
}

template <typename... Stops>
inline void identifierAndStopBits(const std::uint8_t* at, std::uint32_t& identifier,
                                  std::uint32_t& stops, Stops... stopBytes) {
  identifier = stops = 0;
  for (std::uint32_t index = 0; index < 16; ++index) {
    if (isIdentifierChar(at[index])) identifier |= 1u << index;
    if (((at[index] == stopBytes) || ...)) stops |= 1u << index;
  }
}

template <typename... Stops>
inline std::uint32_t bitsOfAny(const std::uint8_t* at, Stops... stops) {
  std::uint32_t bits = 0;
  for (std::uint32_t index = 0; index < 16; ++index) {
    if (((at[index] == stops) || ...)) bits |= 1u << index;
  }
  return bits;
}

template <typename... Stops>
inline std::uint32_t bytesBeforeAny(const std::uint8_t* at, Stops... stops) {
  std::uint32_t index = 0;
  while (index < 16 && !((at[index] == stops) || ...)) ++index;
  return index;
}

template <typename... Stops>
inline std::uint32_t bytesBeforeBelowOrAny(const std::uint8_t* at, std::uint8_t below,
                                           Stops... stops) {
  std::uint32_t index = 0;
  while (index < 16 && !(at[index] < below || ((at[index] == stops) || ...))) ++index;
  return index;
}

}  // namespace bytewise
}  // namespace block_scan

// The form this build uses (block_form, chosen with kVectorUnit above). The helpers:
// - markAny(halves, at, stops...): marks the bytes that equal one of `stops`: each such byte's
//   top bit is set in its place in `halves` (the first eight bytes in halves[0]) and no other
//   bit, so that walking the set bits from the lowest visits the marked bytes in order (bit / 8
//   is the byte);
// - identifierAndStopBits(at, identifier, stops, stopBytes...): one bit a byte, byte i in bit i,
//   for the identifier characters (0-9 A-Z a-z _) and for the bytes equal to one of `stopBytes`;
// - bitsOfAny(at, stops...): one bit a byte for the bytes equal to one of `stops`;
// - bytesBeforeAny(at, stops...): how many bytes come before the first that equals one of
//   `stops` (sixteen when none does); bytesBeforeBelowOrAny(at, below, stops...) also stops at a
//   byte below `below`.
using block_form::bitsOfAny;
using block_form::bytesBeforeAny;
using block_form::bytesBeforeBelowOrAny;
using block_form::identifierAndStopBits;
using block_form::markAny;

// The first byte in [at, end) that equals one of `stops`, or `end`. Never reads past `end`.
// Where the processor has a vector unit, sixteen bytes at a time are compared with all of them
// at once; the mask's lowest set byte is the first match, lowest address being lowest bit on the
// little-endian processors the translator runs on. What is left is read eight bytes at a time
// with the zero-byte test (x - 0x01..) & ~x & 0x80.., which marks a byte that matches exactly
// and may mark bytes above it through the borrow, never below: the lowest mark of the tests
// together is again the first match.
template <typename... Stops>
const std::uint8_t* findFirstOf(const std::uint8_t* at, const std::uint8_t* end, Stops... stops) {
  if constexpr (kVectorUnit) {
    for (; end - at >= 16; at += 16) {
      const std::uint32_t before = bytesBeforeAny(at, static_cast<std::uint8_t>(stops)...);
      if (before < 16) return at + before;
    }
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const auto matches = [](std::uint64_t word, std::uint8_t byte) {
    const std::uint64_t difference = word ^ (kOnes * byte);
    return (difference - kOnes) & ~difference & block_scan::kHighBits;
  };
  for (; end - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t found = (matches(word, static_cast<std::uint8_t>(stops)) | ...);
    if (found != 0) return at + std::countr_zero(found) / 8;
  }
  for (; at < end; ++at) {
    if (((*at == static_cast<std::uint8_t>(stops)) || ...)) return at;
  }
  return end;
}
template <typename... Stops>
std::uint8_t* findFirstOf(std::uint8_t* at, const std::uint8_t* end, Stops... stops) {
  return const_cast<std::uint8_t*>(
      findFirstOf(static_cast<const std::uint8_t*>(at), end, stops...));
}

}  // namespace qf
