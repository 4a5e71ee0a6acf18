// The sweep's lines of a function body that are no plain statement: the control-flow constructs
// with their block markers, automatic statements and increment statement lines.

#include <cstring>

#include "syntax/line_scan.h"
#include "syntax/syntax_sweep.h"

namespace qf {

using namespace syntax;

namespace {

// Whether the letters "then" at `then` are the keyword: not the end of a longer name such as
// `xthen`. A number may run straight into it (`0then`), as minified scripts have it.
bool thenStartsWord(const std::uint8_t* then) {
  const std::uint8_t* word = then;
  while (isIdentifierChar(word[-1])) --word;
  return word == then || (*word >= '0' && *word <= '9');
}

// The bytes the then-scan of an if line looks at.
constexpr ByteSet kThenScanStops = kStepStops | ByteSet{'t'};

// Bytes at which the automatic statement's scan looks closer; letters only matter once a blank
// has been seen before any bracket or parenthesis.
constexpr ByteSet kAutomaticStops = {'\0', '\r', '"', marker::kLead, '(', '=', '+', '-', ' ', '['};
constexpr ByteSet kAutomaticStopsAndLetters = kAutomaticStops | ByteSet::where(isLetter);

}  // namespace

// --- Control flow -----------------------------------------------------------------------------

// `if` and `elseif`; the then-scan gives the line its `then`.
void SyntaxSweep::ifLine(bool elseif) {
  if (!elseif) {
    rewriter_.put("if            ");
    rewriter_.record().keyword = Keyword::kIf;
    rewriter_.record().hoisted = false;
    in_ += 2;
  }
  placeThen(in_ + 1);
  statementLine();
}

// The then-scan from `scan` on decides how an if line gets its `then`: it has one already, it
// ends in a brace (whose close marker becomes "endif", or nothing when an else branch follows),
// or `then` goes at its end (a then marker over its CR LF, or a note when the text ends).
void SyntaxSweep::placeThen(std::uint8_t* scan) {
  for (;;) {
    scan = nextStop<kThenScanStops>(scan);
    if (*scan == 0) {
      rewriter_.record().thenAtTextEnd = true;
      return;
    }
    if (isCrLf(scan)) {
      scan[0] = marker::kLead;
      scan[1] = marker::kThen;
      return;
    }
    if (isBlockOpen(scan)) {
      std::uint8_t* const close = closeOf(scan);
      scan[0] = scan[1] = scan[2] = scan[3] = marker::kFiller;
      scan[4] = marker::kLead;
      scan[5] = marker::kThen;
      if (followedByElse(close)) {
        std::memset(close, marker::kFiller, marker::kBlockCloseSize - 2);
        if (close[-2] == kCr && close[-1] == kLf) close[-2] = close[-1] = marker::kFiller;
      } else {
        writeClosingKeyword(close, "endif");
      }
      return;
    }
    if (bufferStartsWith(scan, "then") && (scan[4] == ' ' || atLineEnd(scan + 4)) &&
        thenStartsWord(scan)) {
      return;
    }
    scan = stepOver(scan);
  }
}

// Whether the line after the close marker at `close` goes on with an else branch.
bool SyntaxSweep::followedByElse(const std::uint8_t* close) const {
  const std::uint8_t* const next = close + marker::kBlockCloseSize;
  return keywordAt(next, "elseif", 0x2D) || keywordAt(next, "else", 0x2D);
}

// `else` and a brace: the brace goes, text after it starts the next line, and the block's close
// marker becomes "endif".
void SyntaxSweep::elseBlock() {
  std::uint8_t* const open = in_ + 4;
  std::uint8_t* const close = closeOf(open);
  open[0] = open[1] = open[2] = open[3] = marker::kFiller;
  if (isCrLf(open + 6)) {
    open[4] = open[5] = marker::kFiller;
  } else {
    open[4] = kCr;
    open[5] = kLf;
  }
  writeClosingKeyword(close, "endif");
  statementLine();
}

void SyntaxSweep::loopLine() {
  if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endloop");
  statementLine();
}

// `exitwhen` and `return`: the keyword is padded to 14 bytes, room for the rewrite that a
// post-increment in the expression needs (StatementRewriter::finishBodyLine).
void SyntaxSweep::keywordLine(Keyword keyword, std::string_view written, std::uint32_t length) {
  rewriter_.put(written);
  rewriter_.record().keyword = keyword;
  rewriter_.record().hoisted = false;
  in_ += length;
  statementLine();
}

// `whilenot condition` with a brace or a later `endwhilenot` line: "loop" goes to the body ahead
// of the line, which becomes the loop's exit test. The test is not rewritten for increments.
void SyntaxSweep::whilenotLine() {
  if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endloop");
  builder_.waiting().append("loop\r\n");
  in_ += 8;
  if (*in_ > 0x10) {
    rewriter_.put("exitwhen ");
    return statementLine();
  }
  // No condition: the line ends at once and leaves one empty line.
  skipLine();
  rewriter_.put("\r\n");
  endStatementLine();
}

// `do`: "loop" starts the line. A block followed by a `whilenot` line turns that line into the
// loop's exit test; a block alone is an endless loop; without a block an `enddo whilenot` line
// closes it.
void SyntaxSweep::doLine() {
  rewriter_.put("loop\r\n");
  if (std::uint8_t* const close = findBrace()) {
    std::uint8_t* const next = close + marker::kBlockCloseSize;
    if (keywordAt(next, "whilenot", 0x2D)) {
      std::memset(close, marker::kFiller, 6);
      std::memcpy(next, "exitwhen", 8);
      markLoopEnd(next + 8);
    } else {
      writeClosingKeyword(close, "endloop");
    }
  }
  in_ += 2;
  statementLine();
}

// `enddo whilenot condition`: becomes `exitwhen condition` and "endloop".
void SyntaxSweep::enddoLine() {
  std::memcpy(in_, "exitwhen", 8);
  std::memset(in_ + 8, marker::kFiller, 6);
  markLoopEnd(in_ + 14);
  statementLine();
}

// A do loop's exit test that starts at `testStart` gets "endloop" after it: a loop-end marker
// over its line end, or a note when it is the text's last line.
void SyntaxSweep::markLoopEnd(std::uint8_t* testStart) {
  std::uint8_t* const end = lineEnd(testStart);
  if (*end == 0) {
    loopEndAtTextEnd_ = true;
  } else {
    end[0] = marker::kLead;
    end[1] = marker::kLoopEnd;
  }
}

// --- Statements without a keyword
// -----------------------------------------------------------------

// A body line that begins with no keyword: an assignment gets "set ", a call "call ", a type and
// a name "local "; an operand followed by ++ or -- and nothing else is an increment statement.
void SyntaxSweep::automaticStatement() {
  bool space = false, bracket = false, paren = false;
  for (std::uint8_t* scan = in_ + 1;;) {
    const auto& stops = space && !bracket && !paren ? kAutomaticStopsAndLetters : kAutomaticStops;
    while (!stops[*scan]) ++scan;
    const std::uint8_t byte = *scan;
    // A brace ends what the line says about itself: text after it belongs to the next line.
    if (atLineEnd(scan) || isBlockOpen(scan)) {
      if (paren) rewriter_.put("call ");
      return statementLine();
    }
    switch (byte) {
      case '"':
        scan = skipString(scan);
        continue;
      case '(':
        paren = true;
        break;
      case '=':
        if (scan[1] == '=') {
          scan += 2;
          continue;
        }
        if (scan[-1] != '<' && scan[-1] != '>' && scan[-1] != '!') {
          rewriter_.put("set ");
          return statementLine();
        }
        break;
      case '+':
      case '-':
        if (scan[1] == byte &&
            (atLineEnd(scan + 2) || (scan[2] == marker::kFiller && scan[3] == marker::kFiller))) {
          scan[0] = marker::kLead;
          scan[1] = byte == '+' ? marker::kIncrement : marker::kDecrement;
          rewriter_.put("set ");
          return statementLine();
        }
        break;
      case ' ':
        space = true;
        break;
      case '[':
        bracket = true;
        break;
      default:
        if (isLetter(byte) && space && !bracket && !paren) {
          rewriter_.put("local ");
          return declaration();
        }
        break;
    }
    ++scan;
  }
}

// A line that begins with ++ or --: the operand moves two bytes to the left and the operator
// follows it, so the line reads as the postfix form.
void SyntaxSweep::incrementStatementLine() {
  const std::uint8_t op = in_[0];
  std::uint8_t* end = in_ + 2;
  for (;;) {
    while (isExtendedNameChar(*end)) ++end;
    if (*end != '[') break;
    int depth = 0;
    while (*end != 0 && !isCrLf(end)) {
      if (*end == '"') {
        end = skipString(end);
        continue;
      }
      if (*end == '[') ++depth;
      if (*end == ']' && --depth == 0) {
        ++end;
        break;
      }
      ++end;
    }
    if (depth != 0) break;
  }
  std::memmove(in_, in_ + 2, static_cast<std::size_t>(end - in_ - 2));
  end[-2] = op;
  end[-1] = op;
  automaticStatement();
}

// --- Block markers ------------------------------------------------------------------------------

// The brace finder: a block-open marker on the current line, after its first byte, becomes four
// fillers and CR LF, so text after the brace starts the next line. Returns the block's close
// marker, or null when the line has no brace.
std::uint8_t* SyntaxSweep::findBrace() {
  for (std::uint8_t* scan = in_ + 1;;) {
    scan = nextStop<kStepStops>(scan);
    if (atLineEnd(scan)) break;
    if (isBlockOpen(scan)) {
      std::uint8_t* const close = closeOf(scan);
      scan[0] = scan[1] = scan[2] = scan[3] = marker::kFiller;
      scan[4] = kCr;
      scan[5] = kLf;
      return close;
    }
    scan = stepOver(scan);
  }
  return nullptr;
}

// The close marker that the block-open marker at `open` links to. A link that does not lead to
// a close marker further on in text 2 would let a keyword land anywhere, so it stops the run as
// a block the phase cannot place.
std::uint8_t* SyntaxSweep::closeOf(const std::uint8_t* open) {
  const Position link = readLink(open + 2);
  const Position openAt = static_cast<Position>(open - buffer_.data());
  if (link <= openAt || link + marker::kBlockCloseSize > textEnd_ ||
      !isMarker(buffer_.at(link), marker::kBlockClose)) {
    unknownBlock();
  }
  return buffer_.at(link);
}

// Writes a closing keyword over a close marker's first bytes; the rest of its 14 bytes stay
// fillers. A close marker that no longer stands at a line start gets a CR LF first.
void SyntaxSweep::writeClosingKeyword(std::uint8_t* close, std::string_view keyword) {
  std::memset(close, marker::kFiller, marker::kBlockCloseSize - 2);
  if (!(close[-2] == kCr && close[-1] == kLf)) {
    close[0] = kCr;
    close[1] = kLf;
    close += 2;
  }
  std::memcpy(close, keyword.data(), keyword.size());
}

}  // namespace qf
