// Small scanning steps over marked text that phases 2 and 3 share.
//
// Links are arbitrary bytes: a link may hold a CR, a NUL, a 0x03 or a 01 'd'. So every scan that
// looks for a marker or a line end steps over a linked marker (block open, block close, jump, a
// block close whose first byte a braced value's terminator replaced, a setdef record) as one
// unit, and over a string literal as one unit, since a string may hold any byte but its quote.
// Every scan stops at a NUL outside these units: the end of the text.
#pragma once

#include <cstdint>

#include "text/markers.h"

namespace qf::scan {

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

// `at` is on an opening double quote. Returns the byte after the closing quote, or the NUL that
// ends the text first. A backslash is taken together with the byte after it.
inline const std::uint8_t* skipString(const std::uint8_t* at) {
  ++at;
  for (;;) {
    const std::uint8_t byte = *at;
    if (byte == '"') return at + 1;
    if (byte == 0) return at;
    if (byte == '\\') {
      if (at[1] == 0) return at + 1;
      at += 2;
    } else {
      ++at;
    }
  }
}

inline std::uint8_t* skipString(std::uint8_t* at) {
  return const_cast<std::uint8_t*>(skipString(static_cast<const std::uint8_t*>(at)));
}

// The value terminator of the value that starts at `value`, or the NUL that ends the text first.
inline const std::uint8_t* valueEnd(const std::uint8_t* value) {
  const std::uint8_t* at = value;
  for (;;) {
    const std::uint8_t byte = *at;
    if (byte == '"') {
      at = skipString(at);
    } else if (byte == marker::kValueTerminator || byte == 0) {
      return at;  // a braced value's terminator is its close marker's first byte
    } else if (const std::uint32_t unit = linkedUnitLength(at)) {
      at += unit;
    } else {
      ++at;
    }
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
