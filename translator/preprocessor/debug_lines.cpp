// `debug` lines: a line that begins with `debug` and a byte not above 0x20. With the debug
// setting the keyword is dropped and the rest of the line is scanned as a line of its own
// ("debug call X()" gives "call X()"); without it the whole statement is dropped.
//
// The statement is the rest of the line, and more when the line does not end where the text
// breaks: a block comment that opens on the line runs on to its close, and a string, a line
// continuation or a rawcode literal is passed over whole. So
//     debug call Show(x /*
//     */ , y)
// is dropped entirely instead of leaving "*/ , y)" behind as a broken line.

#include "preprocessor/scanner.h"
#include "text/markers.h"

namespace qf::preprocessor {

Next Scanner::debugLine() {
  if (!startsWith(in_, "debug") || in_[5] > kUpToSpace) return Next::kCharacters;
  if (!settings_.debug) {
    in_ = debugStatementEnd(in_ + 5);
    endOfLine();
    return Next::kLineStart;
  }
  in_ += 5;
  if (isBlank(*in_)) ++in_;  // a line end or the end of the input is left for the loop
  return Next::kLineStartAgain;
}

// The line end that ends the statement starting before `at`, or the end of the input. A block
// comment or string that is not closed stops the skip at its opening, so that the character
// loop reports it as usual.
std::uint8_t* Scanner::debugStatementEnd(std::uint8_t* at) const {
  for (;;) {
    // The bytes where the statement may end or where something starts that is passed over
    // whole. A dropped statement is mostly plain text between them, passed over sixteen bytes
    // at a time where the processor compares that many at once.
    at = findFirstOf(at, inputEnd_, '\r', '\n', '/', '"', '\'', '\\');
    if (at >= inputEnd_ || isLineEnd(*at)) break;
    if (at[0] == '/' && at[1] == '/') return lineEndOf(at);
    if (at[0] == '/' && at[1] == '*') {
      std::uint8_t* const opening = at;
      std::size_t depth = 1;
      at += 2;
      while (depth > 0 && at < inputEnd_) {
        if (at[0] == '/' && at[1] == '*') {
          ++depth;
          at += 2;
        } else if (at[0] == '*' && at[1] == '/') {
          --depth;
          at += 2;
        } else if (at[0] == '/' && at[1] == '/') {
          at = lineEndOf(at);
        } else {
          ++at;
        }
      }
      if (depth > 0) return opening;
      continue;
    }
    if (*at == '"') {
      std::uint8_t* const opening = at++;
      for (;;) {
        at = findFirstOf(at, inputEnd_, '"', '\\');
        if (at == inputEnd_ || *at == '"') break;
        at += at + 1 < inputEnd_ ? 2 : 1;  // a backslash and the byte it escapes
      }
      if (at == inputEnd_) return opening;
      ++at;
      continue;
    }
    if (*at == '\'') {
      std::uint8_t* close = at + 1;
      while (close < inputEnd_ && close - at <= 5 && *close != '\'' && !isLineEnd(*close)) ++close;
      at = *close == '\'' ? close + 1 : at + 1;
      continue;
    }
    if (*at == '\\') {
      std::uint8_t* after = at + 1;
      while (after < inputEnd_ && (isBlank(*after) || *after == '\\')) ++after;
      if (after[0] == '/' && after[1] == '/' && after[2] != '!') after = lineEndOf(after);
      if (after < inputEnd_ && isLineEnd(*after)) {
        at = after + (after[0] == '\r' && after[1] == '\n' ? 2 : 1);
        continue;
      }
      if (after[0] == marker::kLead && after[1] == marker::kJoinedLine) {
        at = after + 2;
        continue;
      }
    }
    ++at;
  }
  return at;
}

}  // namespace qf::preprocessor
