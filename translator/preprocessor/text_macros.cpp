// Text macros: `//! textmacro`, `//! endtextmacro` and `//! runtextmacro` lines.
//
// A text macro becomes a define with a block value: "textmacro FOO takes A, B" is written as
// "define FOO(ttttAtttt,ttttBtttt)=" and a block-open marker, and `endtextmacro` closes the
// block. A call becomes a define use: "runtextmacro FOO("1", "x")" is written as FOO( 0B 1 0B ,
// 0B x 0B ), the string-argument quotes 0x0B telling phase 3 where each argument begins and ends.
//
// The keywords count only right after "//!", whose "//! " is then the end of text 1: the
// handlers overwrite or remove those four bytes. The same words anywhere else are ordinary text,
// so the line before them is never damaged.
//
// Both kinds of line are first rewritten in the input, up to their line end, and then run
// through the character loop: the header's `takes`, commas and line end become the header bytes
// 0x13, 0x14, 0x11/0x12, which the loop writes as the parameter list's punctuation.

#include <cstring>

#include "preprocessor/messages.h"
#include "preprocessor/scanner.h"
#include "text/markers.h"

namespace qf::preprocessor {

// `textmacro` or `textmacro_once`, then one space.
Next Scanner::textMacroHeader() {
  std::size_t keyword = 0;
  if (startsWith(in_, "textmacro_once")) {
    keyword = 14;
  } else if (startsWith(in_, "textmacro")) {
    keyword = 9;
  }
  if (keyword == 0 || in_[keyword] != ' ') return Next::kCharacters;
  keywordLinesIncomplete();
  std::memcpy(out_ - 4, "defi", 4);
  putText("ne");
  if (!rewriteHeaderLine(in_ + keyword)) {
    // The header is the last line: no body and no end can follow.
    fail(kMessageUnclosedBlock, out_ - 6, out_);
  }
  in_ += keyword;
  return Next::kCharacters;
}

// Rewrites the rest of a header line in the input. A line comment on it is blanked, so that it
// cannot run past the rewritten line end and swallow the body's first line. `takes` (a word of
// its own, then a blank) becomes five blanks and 0x13, each comma after it 0x14; the line end
// becomes 0x11 with parameters or 0x12 without (a CR before an LF becomes a blank). False when
// the line has no line end.
bool Scanner::rewriteHeaderLine(std::uint8_t* rest) {
  std::uint8_t* lineEnd = rest;
  while (lineEnd < inputEnd_ && !isLineEnd(*lineEnd)) {
    if (lineEnd[0] == '/' && lineEnd[1] == '/') {
      while (lineEnd < inputEnd_ && !isLineEnd(*lineEnd)) *lineEnd++ = ' ';
      break;
    }
    ++lineEnd;
  }
  if (lineEnd == inputEnd_) return false;

  bool withParameters = false;
  for (std::uint8_t* at = rest; at + 5 < lineEnd; ++at) {
    if (startsWith(at, "takes") && isBlank(at[5]) && !isIdentifierChar(at[-1])) {
      std::memset(at, ' ', 5);
      at[5] = marker::kHeaderTakes;
      for (at += 6; at < lineEnd; ++at) {
        if (*at == ',') *at = marker::kHeaderComma;
      }
      withParameters = true;
      break;
    }
  }
  const std::uint8_t lineEndByte =
      withParameters ? marker::kHeaderLineEndWithParameters : marker::kHeaderLineEndNoParameters;
  if (lineEnd[0] == '\r' && lineEnd[1] == '\n') {
    lineEnd[0] = ' ';
    lineEnd[1] = lineEndByte;
  } else {
    lineEnd[0] = lineEndByte;
  }
  return true;
}

// 0x13: the parameter list opens. Blanks after it are dropped, as after 0x14.
void Scanner::headerTakes() {
  putText("(tttt");
  ++in_;
  skipBlanks();
}

void Scanner::headerComma() {
  ++in_;
  skipBlanks();
  putText("tttt,tttt");
}

// 0x11 or 0x12: the header's line end. The value is a block that opens here; the body's first
// line follows the marker directly, and gets the line start like every other line.
void Scanner::headerLineEnd(bool withParameters) {
  if (withParameters) {
    putText("tttt)=");
  } else {
    put('=');
  }
  openBlock();
  ++in_;
  lineBegin_ = in_;
}

// `endtextmacro` and a byte not above the space: the text macro's block closes on a line of its
// own.
Next Scanner::textMacroEnd() {
  if (!startsWith(in_, "endtextmacro") || in_[12] > kUpToSpace) return Next::kCharacters;
  keywordLinesIncomplete();
  unwrite(4);
  in_ += 12;
  closeBlock(true);
  endOfLine();
  return Next::kLineStart;
}

// `runtextmacro` and one space. `optional` and a blank after it become the optional-use marker
// before the name: whether the text macro exists is known only once phase 2 has collected every
// definition, so phase 3 decides between a use and nothing.
Next Scanner::textMacroCall() {
  if (!startsWith(in_, "runtextmacro") || in_[12] != ' ') return Next::kCharacters;
  keywordLinesIncomplete();
  unwrite(4);
  in_ += 13;
  skipBlanks();
  noteInput();  // the use starts at its name
  if (startsWith(in_, "optional") && isBlank(in_[8])) {
    in_ += 8;
    skipBlanks();
    put(marker::kLead);
    put(marker::kOptionalUse);
  }
  rewriteCallLine(in_);
  return Next::kCharacters;
}

// Every double quote of the call line becomes 0x0B; a `//` that opens an argument becomes the
// protected-comment marker 01 '5', which the loop writes back as `//`. A line without quotes
// loses its parentheses instead, so a call without arguments is the bare name.
void Scanner::rewriteCallLine(std::uint8_t* rest) {
  std::uint8_t* const lineEnd = lineEndOf(rest);
  bool anyQuote = false;
  bool insideArgument = false;
  for (std::uint8_t* at = rest; at < lineEnd; ++at) {
    if (*at != '"') continue;
    anyQuote = true;
    *at = marker::kStringArgumentQuote;
    insideArgument = !insideArgument;
    if (insideArgument && at[1] == '/' && at[2] == '/') {
      at[1] = marker::kLead;
      at[2] = marker::kProtectedComment;
      at += 2;
    }
  }
  if (anyQuote) return;
  for (std::uint8_t* at = rest; at < lineEnd; ++at) {
    if (*at == '(' || *at == ')') *at = ' ';
  }
}

}  // namespace qf::preprocessor
