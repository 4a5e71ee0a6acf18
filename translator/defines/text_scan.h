// Small scanning steps over marked text that phases 2 and 3 share.
//
// Links are arbitrary bytes: a link may hold a CR, a NUL, a 0x03 or a 01 'd'. So every scan that
// looks for a marker or a line end steps over a linked marker (block open, block close, jump, a
// block close whose first byte a braced value's terminator replaced, a setdef record) as one
// unit, and over a string literal as one unit, since a string may hold any byte but its quote.
// Every scan stops at a NUL outside these units: the end of the text.
#pragma once

#include <cstdint>

#include "text/byte_scan.h"
#include "text/markers.h"

namespace qf::scan {

using qf::skipString;

// The length of the linked unit that starts at `at`, or 0 when none starts there.
inline std::uint32_t linkedUnitLength(const std::uint8_t* at) {
  if (at[0] == marker::kLead) {
    const std::uint8_t kind = at[1];
    if (kind == marker::kBlockOpen || kind == marker::kBlockClose || kind == marker::kJump) {
      return marker::kBlockOpenSize;
    }
    return 0;
  }
  // The close marker of a braced value: its lead byte became the value terminator.
  if (at[0] == marker::kValueTerminator && at[1] == marker::kBlockClose) {
    return marker::kBlockOpenSize;
  }
  if (at[0] == marker::kSetdefRecord) return 2 + marker::kLinkSize;
  return 0;
}

// One step along marked text: over a string literal or a linked unit as a whole, else one byte.
template <typename Byte>
Byte* stepOver(Byte* at) {
  return stepOverUnit(at, [](const std::uint8_t* unit) { return linkedUnitLength(unit); });
}

// The value terminator of the value that starts at `value`, or the NUL that ends the text first.
inline const std::uint8_t* valueEnd(const std::uint8_t* value) {
  const std::uint8_t* at = value;
  for (;;) {
    // A braced value's terminator is its close marker's first byte.
    if (*at == marker::kValueTerminator || *at == 0) return at;
    at = stepOver(at);
  }
}

// The end of a definition whose value terminator is at `terminator`: after the close marker line
// of a braced value, after the LF that follows a one-line value, or right after the terminator
// of an empty value (whose CR LF it and the name terminator replaced).
inline const std::uint8_t* afterValueTerminator(const std::uint8_t* terminator) {
  if (*terminator != marker::kValueTerminator) return terminator;  // the end of the text
  if (terminator[1] == marker::kBlockClose) return terminator + marker::kBlockCloseSize;
  return terminator[1] == '\n' ? terminator + 2 : terminator + 1;
}

}  // namespace qf::scan
