// Scans over the line buffer of the syntax phase, the line being built: where its statement
// starts, where an operand before or after a position begins or ends, and its bracket pairs.
// Byte 0 of the line buffer is a line end, and a line may hold statements written ahead of it
// (each ending with CR LF), so a backward scan stops at a LF.
#pragma once

#include <cstdint>
#include <cstring>

#include "syntax/byte_area.h"
#include "syntax/line_scan.h"
#include "text/byte_scan.h"

namespace qf::syntax {

// Whether the line is a local declaration.
inline bool startsWithLocal(const ByteArea& line) {
  return boundedStartsWith(line.data() + 1, line.data() + line.size(), "local ");
}

// The `]` that closes the `[` at `open`, or 0 when the line has none.
inline std::uint32_t matchingBracket(const ByteArea& line, std::uint32_t open) {
  const auto size = static_cast<std::uint32_t>(line.size());
  int depth = 0;
  for (std::uint32_t scan = open; scan < size; ++scan) {
    const std::uint8_t byte = line[scan];
    if (byte == '"') {
      for (++scan; scan < size && line[scan] != '"'; ++scan) {
        if (line[scan] == '\\') ++scan;
      }
      continue;
    }
    if (byte == kLf) return 0;
    if (byte == '[') ++depth;
    if (byte == ']' && --depth == 0) return scan;
  }
  return 0;
}

// Whether [from, to) holds a call: a "(" right after an identifier character.
inline bool holdsCall(const ByteArea& line, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t scan = from; scan < to; ++scan) {
    if (line[scan] == '(' && scan > 0 && isIdentifierChar(line[scan - 1])) return true;
  }
  return false;
}

// Start of the statement being built: the byte after the last line end in the line buffer.
// Most lines hold no line end but byte 0, and memchr finds that out faster than a byte loop
// backwards.
inline std::uint32_t statementStart(const ByteArea& line) {
  const std::uint8_t* const bytes = line.data();
  const std::uint8_t* const end = bytes + line.size();
  const std::uint8_t* start = bytes + 1;
  while (const void* const lf = std::memchr(start, kLf, static_cast<std::size_t>(end - start))) {
    start = static_cast<const std::uint8_t*>(lf) + 1;
  }
  return static_cast<std::uint32_t>(start - bytes);
}

// The operand that ends at `end`: extended name characters and bracketed index groups.
inline std::uint32_t operandStart(const ByteArea& line, std::uint32_t end) {
  std::uint32_t start = end;
  for (;;) {
    const std::uint8_t byte = line[start - 1];
    if (isExtendedNameChar(byte)) {
      --start;
    } else if (byte == ']') {
      int depth = 0;
      std::uint32_t scan = start - 1;
      for (;; --scan) {
        const std::uint8_t inside = line[scan];
        if (inside == ']') ++depth;
        if (inside == '[' && --depth == 0) break;
        if (inside == kLf) return start;  // unbalanced: the operand stops before the group
      }
      start = scan;
    } else {
      return start;
    }
  }
}

// Start of an assignment's target that ends at `end`: after the statement's "set ", or, in a
// statement without one, the operand right before `end`.
inline std::uint32_t targetStart(const ByteArea& line, std::uint32_t end) {
  const std::uint32_t start = statementStart(line);
  if (boundedStartsWith(line.data() + start, line.data() + end, "set ")) return start + 4;
  return operandStart(line, end);
}

// The end of the operand that starts at `start`.
inline std::uint32_t operandEnd(const ByteArea& line, std::uint32_t start) {
  const auto size = static_cast<std::uint32_t>(line.size());
  std::uint32_t end = start;
  for (;;) {
    while (end < size && isExtendedNameChar(line[end])) ++end;
    if (end == size || line[end] != '[') return end;
    const std::uint32_t close = matchingBracket(line, end);
    if (close == 0) return end;
    end = close + 1;
  }
}

}  // namespace qf::syntax
