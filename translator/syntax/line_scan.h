// Byte tests along a line of text 2 that every file of the syntax phase uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/byte_scan.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf::syntax {

inline constexpr std::uint8_t kCr = '\r';
inline constexpr std::uint8_t kLf = '\n';

// `word` at `at`, followed by a byte no higher than `bound` (kUpToSpace or kBelowSpace). Text 2
// ends with zero bytes, so reading past a short last line stops at a zero, which is below every
// bound.
inline bool keywordAt(const std::uint8_t* at, std::string_view word, std::uint8_t bound) {
  return bufferStartsWith(at, word) && at[word.size()] <= bound;
}
template <std::size_t N>
inline bool keywordAt(const std::uint8_t* at, const char (&word)[N], std::uint8_t bound) {
  return bufferStartsWith(at, word) && at[N - 1] <= bound;
}

inline bool isCrLf(const std::uint8_t* at) { return at[0] == kCr && at[1] == kLf; }
// The end of a line: CR LF, or the end of the text.
inline bool atLineEnd(const std::uint8_t* at) { return isCrLf(at) || at[0] == 0; }

inline bool isMarker(const std::uint8_t* at, std::uint8_t second) {
  return at[0] == marker::kLead && at[1] == second;
}
inline bool isBlockOpen(const std::uint8_t* at) { return isMarker(at, marker::kBlockOpen); }

// One step along a line: over a string literal or a block-open marker as a whole, else one byte.
inline std::uint8_t* stepOver(std::uint8_t* at) {
  return stepOverUnit(at, [](const std::uint8_t* unit) -> std::uint32_t {
    return isBlockOpen(unit) ? marker::kBlockOpenSize : 0;
  });
}

// The bytes a step along a line looks at: every other byte is a step of one, and no line end.
inline constexpr ByteSet kStepStops = {'\0', kCr, '"', marker::kLead};

// The next byte from `at` on that is in `stops`, which holds kStepStops.
template <const ByteSet& stops>
inline std::uint8_t* nextStop(std::uint8_t* at) {
  while (!stops[*at]) ++at;
  return at;
}

// The CR of the CR LF that ends the line at `at`, or the text's terminating zero.
inline std::uint8_t* lineEnd(std::uint8_t* at) {
  for (;;) {
    at = nextStop<kStepStops>(at);
    if (atLineEnd(at)) return at;
    at = stepOver(at);
  }
}

}  // namespace qf::syntax
