// Enum lines and blocks: numbered constants.
//
// `enum` (or `enum(NAME)`, which selects a named counter) is followed by items on the same line,
// by a block of lines up to `endenum`, or by a block in braces. Items are separated by commas or
// line ends. Each item becomes a global or private define whose value is its counter's current
// value in decimal, kept in the table's value texts; the counter then goes up by one. Counters
// are never reset. The text is marked like a definition: a single-line define marker over `en`
// of a one-line enum, multi-line define markers at both ends of a block; each item name ends
// with a name terminator, and 02 07 replaces the line end after a line's last item.

#include <cstdio>

#include "defines/define_sweep.h"
#include "defines/messages.h"
#include "text/byte_scan.h"

namespace qf::defines {
std::uint8_t* DefineSweep::enumLine(std::uint8_t* keyword) {
  std::uint8_t* at = keyword + 4;
  NamedCounter* counter = &unnamedCounter_;
  if (*at == '(') {
    std::uint8_t* const name = at + 1;
    std::uint8_t* close = name;
    while (*close != ')') {
      if (atLineEnd(close) || *close == marker::kLead) fail(kMessageSyntaxError, close, close + 1);
      ++close;
    }
    counter = &namedCounter(name, static_cast<std::uint32_t>(close - name));
    at = close + 1;
  }
  if (isCrLf(at) || at == end_) {
    mark(keyword, marker::kMultiLineDefine);
    return enumBlock(keyword, isCrLf(at) ? at + 2 : at, nullptr, *counter);
  }
  if (isBlockOpen(at)) {
    std::uint8_t* const close = closeOf(at);
    mark(keyword, marker::kMultiLineDefine);
    return enumBlock(keyword, at + marker::kBlockOpenSize, close, *counter);
  }
  mark(keyword, marker::kSingleLineDefine);
  return enumItems(*at == ' ' ? at + 1 : at, *counter);
}

// Lines of items up to the line `endenum` (followed directly by its line end), or up to the
// brace's close marker, whose line end becomes the closing multi-line define marker.
std::uint8_t* DefineSweep::enumBlock(std::uint8_t* keyword, std::uint8_t* at,
                                     std::uint8_t* braceClose, NamedCounter& counter) {
  for (;;) {
    if (braceClose && at == braceClose) {
      mark(braceClose + marker::kBlockCloseSize - 2, marker::kMultiLineDefine);
      return braceClose + marker::kBlockCloseSize;
    }
    if (at >= end_) fail(kMessageSyntaxError, keyword, keyword + 4);
    if (isCrLf(at)) {
      at += 2;
      continue;
    }
    if (startsWith(at, "endenum")) {
      if (braceClose || !atLineEnd(at + 7)) fail(kMessageSyntaxError, at, at + 1);
      return terminateLine(at + 7, marker::kLead, marker::kMultiLineDefine);
    }
    at = enumItems(at, counter);
  }
}

// The items of one line; returns the next line's start.
std::uint8_t* DefineSweep::enumItems(std::uint8_t* at, NamedCounter& counter) {
  for (;;) {
    // A line end here follows a trailing comma (or the line holds no item).
    if (atLineEnd(at)) return terminateLine(at, marker::kNameTerminator, marker::kEnumItemEnd);
    bool isPrivate = false;
    if (startsWith(at, "private ")) {
      isPrivate = true;
      at += 8;
    } else if (startsWith(at, "private<")) {
      isPrivate = true;
      at += 7;
    }
    const bool angle = *at == '<';
    const std::uint8_t* name;
    std::uint8_t* after;
    if (angle) {
      std::uint8_t* close = at + 1;
      while (*close != '>') {
        if (atLineEnd(close) || *close == marker::kLead) {
          fail(kMessageWordCannotBeDefined, close, close + 1);
        }
        ++close;
      }
      name = at + 1;
      *close = marker::kNameTerminator;
      after = close + 1;
    } else {
      after = at;
      while (isIdentifierChar(*after)) ++after;
      if (after == at) fail(kMessageWordCannotBeDefined, at, at + 1);
      name = at;
    }
    const auto nameLength = static_cast<std::uint32_t>((angle ? after - 1 : after) - name);
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%u", counter.value++);
    std::uint8_t* const value =
        table_.valueTexts().add(number, static_cast<std::size_t>(digits), marker::kValueTerminator);
    table_.add(name, nameLength, value, isPrivate ? currentScope_ : kScopeGlobal, 0);

    if (*after == ',') {
      if (!angle) *after = marker::kNameTerminator;
      at = after + 1;
    } else if (atLineEnd(after)) {
      return terminateLine(after, marker::kNameTerminator, marker::kEnumItemEnd);
    } else {
      // `(` (an item cannot take parameters) or any other byte after the name.
      fail(kMessageWordCannotBeDefined, after, after + 1);
    }
  }
}

// The counter named name[0..length) (the `)` follows it), made on first use. While the name
// still agrees with a stored counter's name, a byte other than an identifier character or `)`
// is refused, marked at the byte after it.
DefineSweep::NamedCounter& DefineSweep::namedCounter(const std::uint8_t* name,
                                                     std::uint32_t length) {
  for (NamedCounter& counter : namedCounters_) {
    for (std::uint32_t i = 0;; ++i) {
      const std::uint8_t byte = name[i];
      if (!isIdentifierChar(byte) && byte != ')')
        fail(kMessageSyntaxError, name + i + 1, name + i + 2);
      if (byte == ')') {
        if (i == counter.length) return counter;
        break;
      }
      if (i == counter.length || counter.name[i] != byte) break;
    }
  }
  namedCounters_.push_back(NamedCounter{name, length, 0});
  return namedCounters_.back();
}

}  // namespace qf::defines
