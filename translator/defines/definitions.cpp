// Define lines and blocks, single definitions, and setdef lines.
//
// A definition is an optional `private `, a name (a letter and identifier characters, or any
// bytes in angle brackets), then `=` and a value, `(` and a parameter list, or the line end for
// an empty value. A value is the rest of the line, or, right after `=`, a block in braces. The
// name ends at a name terminator written over the byte after it (over `>` for angle brackets);
// the value ends at a value terminator written over the CR of its line, or over the first byte
// of its brace's close marker. Parameter uses in the value become parameter markers
// (parameters.cpp). A setdef line is parsed the same way but makes no record: its parameter
// count and the position of its value go into the setdef record over `setdef`.

#include <cstring>

#include "defines/define_sweep.h"
#include "defines/messages.h"
#include "defines/text_scan.h"
#include "text/byte_scan.h"
#include "text/char_class.h"

namespace qf::defines {
// `define` at a line start: a block (line end or block-open marker after it, with or without one
// blank) or one definition on the line.
std::uint8_t* DefineSweep::defineLine(std::uint8_t* keyword) {
  std::uint8_t* at = keyword + 6;
  if (*at == ' ' && (isCrLf(at + 1) || isBlockOpen(at + 1))) ++at;
  if (isCrLf(at) || at == end_) {
    mark(keyword, marker::kMultiLineDefine);
    return defineBlock(keyword, isCrLf(at) ? at + 2 : at, nullptr);
  }
  if (isBlockOpen(at)) {
    // The brace closes like the keyword form: the close marker line becomes CR LF, `enddefine`,
    // a blank and two fillers; its last two bytes become the block's end marker.
    std::uint8_t* const close = closeOf(at);
    close[0] = '\r';
    close[1] = '\n';
    std::memcpy(close + 2, "enddefine", 9);
    close[11] = ' ';
    close[12] = marker::kFiller;
    close[13] = marker::kFiller;
    mark(keyword, marker::kMultiLineDefine);
    return defineBlock(keyword, at + marker::kBlockOpenSize, close);
  }
  mark(keyword, marker::kSingleLineDefine);
  return singleDefine(*at == ' ' ? at + 1 : at);
}

// One definition per line up to the line `enddefine`; empty lines are passed over. In the brace
// form only the rewritten brace ends the block.
std::uint8_t* DefineSweep::defineBlock(std::uint8_t* keyword, std::uint8_t* at,
                                       std::uint8_t* braceClose) {
  for (;;) {
    if (at >= end_) fail(kMessageWordCannotBeDefined, keyword, keyword + 6);
    if (isCrLf(at)) {
      at += 2;
      continue;
    }
    if (startsWith(at, "enddefine") && at[9] <= ' ') {
      if (!braceClose) {
        mark(at + 7, marker::kMultiLineDefine);
        return passOver(at + 9);
      }
      if (at != braceClose + 2) fail(kMessageSyntaxError, at, at + 9);
      mark(braceClose + marker::kBlockCloseSize - 2, marker::kMultiLineDefine);
      return braceClose + marker::kBlockCloseSize;
    }
    at = singleDefine(at);
  }
}

std::uint8_t* DefineSweep::singleDefine(std::uint8_t* at) {
  const Definition made = definition(at, true);
  table_.add(made.name, made.nameLength, made.value, made.isPrivate ? currentScope_ : kScopeGlobal,
             made.parameters);
  return made.next;
}

// `setdef NAME…` or `setdef<NAME>…`: 08, the parameter count and the value's position over
// `setdef`; the blank or `<` stays, so the name starts 7 bytes after the record's first byte.
std::uint8_t* DefineSweep::setdefLine(std::uint8_t* keyword) {
  std::uint8_t* const at = keyword + 6;
  const Definition made = definition(*at == ' ' ? at + 1 : at, false);
  keyword[0] = marker::kSetdefRecord;
  keyword[1] = static_cast<std::uint8_t>(made.parameters);
  writeLink(keyword + 2, positionOf(made.value));
  return made.next;
}

DefineSweep::Definition DefineSweep::definition(std::uint8_t* at, bool allowPrivate) {
  Definition made{};
  if (allowPrivate && startsWith(at, "private ")) {
    made.isPrivate = true;
    at += 8;
  } else if (allowPrivate && startsWith(at, "private<")) {
    made.isPrivate = true;
    at += 7;
  }

  const bool angle = *at == '<';
  std::uint8_t* after;
  if (angle) {
    std::uint8_t* close = at + 1;
    while (*close != '>') {
      if (atLineEnd(close) || *close == marker::kLead) {
        fail(kMessageWordCannotBeDefined, close, close + 1);
      }
      ++close;
    }
    made.name = at + 1;
    made.nameLength = static_cast<std::uint32_t>(close - made.name);
    *close = marker::kNameTerminator;
    after = close + 1;
  } else {
    if (!isLetter(*at)) fail(kMessageWordCannotBeDefined, at, at + 1);
    after = at;
    while (isIdentifierChar(*after)) ++after;
    made.name = at;
    made.nameLength = static_cast<std::uint32_t>(after - at);
  }

  if (*after == '=') {
    if (!angle) *after = marker::kNameTerminator;
    valuePart(after + 1, made);
  } else if (*after == '(') {
    if (!angle) *after = marker::kNameTerminator;
    std::uint8_t* const list = after + 1;
    if (*list == ')') {
      // `NAME()` is `NAME`. Followed by the line end it leaves 02 05 02 03.
      std::uint8_t* const rest = list + 1;
      if (*rest == '=') {
        valuePart(rest + 1, made);
      } else if (atLineEnd(rest)) {
        *list = marker::kFiller05;
        made.next = terminateLine(rest, marker::kNameTerminator, marker::kValueTerminator);
        made.value = rest + 1;
      } else {
        fail(kMessageWordCannotBeDefined, rest, rest + 1);
      }
    } else {
      std::uint8_t* const rest = parameterList(list, made.parameters);
      if (*rest == '=') {
        *rest = marker::kNameTerminator;
        valuePart(rest + 1, made);
      } else if (atLineEnd(rest)) {
        made.next = terminateLine(rest, marker::kNameTerminator, marker::kValueTerminator);
        made.value = rest + 1;
      } else {
        fail(kMessageWordCannotBeDefined, rest, rest + 1);
      }
      markParameters(list, made.parameters, made.value, scan::valueEnd(made.value));
    }
  } else if (atLineEnd(after)) {
    made.next = terminateLine(after, marker::kNameTerminator, marker::kValueTerminator);
    made.value = after + 1;
  } else {
    fail(kMessageWordCannotBeDefined, after, after + 1);
  }
  return made;
}

// The names up to `)`, separated by commas; returns the byte after `)`. A list that runs into the
// line end is no definition.
std::uint8_t* DefineSweep::parameterList(std::uint8_t* at, std::uint32_t& count) {
  std::uint8_t* const list = at;
  count = 0;
  for (;;) {
    while (*at != ',' && *at != ')') {
      if (atLineEnd(at) || *at == marker::kLead) fail(kMessageWordCannotBeDefined, at, at + 1);
      ++at;
    }
    if (++count > kMostParameters) fail(kMessageTooManyParameters, list, at);
    if (*at == ')') return at + 1;
    ++at;
  }
}

// The value after `=`: a block right after it, or the rest of the line. A block-open marker
// later on the line would put the block's body into a one-line value: refused.
void DefineSweep::valuePart(std::uint8_t* at, Definition& made) {
  if (isBlockOpen(at)) {
    std::uint8_t* const close = closeOf(at);
    made.value = at + marker::kBlockOpenSize;
    close[0] = marker::kValueTerminator;
    made.next = close + marker::kBlockCloseSize;
    return;
  }
  std::uint8_t* const lineEnd = lineEndOf(at);
  if (isBlockOpen(lineEnd)) fail(kMessageSyntaxError, lineEnd + 2, lineEnd + 3);
  made.value = at;
  made.next = terminateAtLineEnd(lineEnd, marker::kValueTerminator);
}

}  // namespace qf::defines
