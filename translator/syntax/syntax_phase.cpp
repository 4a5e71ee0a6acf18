// Parse phase 4: the sweep, the line dispatcher and the control-flow constructs.
//
// The phase keeps no stack of open blocks. A block-open marker carries the position of its close
// marker, so the line that opens a block decides the block's closing keyword and writes it over
// the close marker at once; when the sweep gets there it meets an ordinary keyword line. The
// mode flags (function body, struct, interface, globals) are toggled by their own lines and
// hold no nesting.

#include "syntax/syntax_phase.h"

#include "core/error_record.h"
#include "syntax/line_scan.h"
#include "syntax/translator.h"

namespace qf {

using namespace syntax;

namespace {

// The areas start with room for a large function and grow when one is larger.
constexpr std::size_t kLineCapacity = 16384;
constexpr std::size_t kLocalsCapacity = 65536;
constexpr std::size_t kBodyCapacity = 16384;
constexpr std::size_t kPreStatementCapacity = 163840;

// Bytes that text 3 in front of text 2 keeps clear of, behind the line end before the sweep:
// the backward scan of an error report reads up to six bytes before a line start.
constexpr Position kSweepMargin = 16;

// Whether the letters "then" at `then` are the keyword: not the end of a longer name such as
// `xthen`. A number may run straight into it (`0then`), as minified scripts have it.
bool thenStartsWord(const std::uint8_t* then) {
  const std::uint8_t* word = then;
  while (isIdentifierChar(word[-1])) --word;
  return word == then || (*word >= '0' && *word <= '9');
}

// The bytes the then-scan of an if line looks at.
constexpr ByteSet kThenScanStops = kStepStops | ByteSet{'t'};

}  // namespace

Text3 translateSyntax(WorkingBuffer& buffer, const ExpandedText& text2, const RegionTable& regions,
                      Position freeFrom) {
  SyntaxTranslator translator(buffer, regions);
  return translator.run(text2, freeFrom);
}

SyntaxTranslator::SyntaxTranslator(WorkingBuffer& buffer, const RegionTable& regions)
    : buffer_(buffer),
      regions_(regions),
      line_(kLineCapacity),
      preStatements_(kPreStatementCapacity),
      locals_(kLocalsCapacity),
      body_(kBodyCapacity),
      prefix_(256),
      declarations_(256),
      functionName_(64) {}

Text3 SyntaxTranslator::run(const ExpandedText& text2, Position freeFrom) {
  in_ = buffer_.at(text2.start);
  textStart_ = text2.start;
  textEnd_ = text2.end;
  bufferEnd_ = buffer_.data() + buffer_.size();
  outStart_ = out_ = freeFrom < text2.start ? freeFrom : text2.end + kTextGap;
  outLimit_ = inFront() ? frontLimit() : static_cast<Position>(buffer_.size());
  if (out_ >= buffer_.size()) throwError(kMessageTextOutgrowsBuffer, out_, out_);
  mode_ = 0;
  line_.clear();
  line_.put(kLf);  // the byte before the line counts as a line start
  resetLine();

  sweep();

  // A function whose end line never came still gets its collected text.
  if (mode_ & kFunctionBody) endFunction();
  std::uint8_t* const text = buffer_.data();
  if (out_ - outStart_ >= 2 && text[out_ - 2] == kCr && text[out_ - 1] == kLf) {
    out_ -= 2;
    text[out_ + 1] = 0;
  }
  text[out_] = 0;  // the bytes behind text 3 may be old ones, or a short line copy's
  return Text3{outStart_, out_};
}

// --- Output ----------------------------------------------------------------------------------

// Byte 0 of the line buffer, a line end for backward scans, is written once in run() and never
// written over: lines start at byte 1.
void SyntaxTranslator::resetLine() {
  line_.truncate(1);
  statement_.clear();
}

void SyntaxTranslator::emit(const std::uint8_t* bytes, std::size_t count) {
  if (static_cast<std::size_t>(out_) + count >= outLimit_) makeRoom(count);
  std::memcpy(buffer_.at(out_), bytes, count);
  out_ += static_cast<Position>(count);
}

// The line buffer's line, to text 3. Most lines are short: 32 bytes are copied at once where
// both sides have them, and the bytes behind the line are written over next (text 3 gets its
// NUL at its end, and before an error report).
void SyntaxTranslator::emitLine() {
  const std::size_t count = line_.size() - 1;
  if (count <= 32 && static_cast<std::size_t>(out_) + 32 < outLimit_ && line_.holds(1, 32)) {
    std::memcpy(buffer_.at(out_), line_.data() + 1, 32);
    out_ += static_cast<Position>(count);
  } else {
    emit(line_.data() + 1, count);
  }
}

// How far text 3 in front of text 2 may grow now: to kSweepMargin bytes before the last line end
// before the sweep. Text 2 from there on is still read: the sweep's line and, for an error
// report, back to that line end (a then marker ends a line without one, so the line before can
// belong to it). The sweep only goes forward, so the limit only grows.
Position SyntaxTranslator::frontLimit() const {
  const std::uint8_t* const text = buffer_.at(textStart_);
  const std::uint8_t* lineStart = in_;
  while (lineStart - text >= 2 && !(lineStart[-2] == kCr && lineStart[-1] == kLf)) --lineStart;
  const auto floor = static_cast<Position>(lineStart - buffer_.data()) - 2;
  return floor > kSweepMargin ? floor - kSweepMargin : 0;
}

// Text 3 in front of text 2 gets the limit worked out again, and moves behind text 2 if that is
// not enough; there, the buffer's end is the limit.
void SyntaxTranslator::makeRoom(std::size_t count) {
  if (inFront()) {
    outLimit_ = frontLimit();
    if (static_cast<std::size_t>(out_) + count < outLimit_) return;
    moveBehindText2();
    outLimit_ = static_cast<Position>(buffer_.size());
  }
  if (static_cast<std::size_t>(out_) + count >= buffer_.size()) {
    throwError(kMessageTextOutgrowsBuffer, out_, out_);
  }
}

// Moves text 3 so far to 4 bytes behind the NUL of text 2, where it would have been written
// without a free stretch in front, with every position the phase keeps in it.
void SyntaxTranslator::moveBehindText2() {
  const Position to = textEnd_ + kTextGap;
  const Position length = out_ - outStart_;
  if (static_cast<std::size_t>(to) + length >= buffer_.size()) {
    throwError(kMessageTextOutgrowsBuffer, out_, out_);
  }
  std::memmove(buffer_.at(to), buffer_.at(outStart_), length);
  const Position shift = to - outStart_;
  outStart_ += shift;
  out_ += shift;
  headerEnd_ += shift;
  localsEnd_ += shift;
}

// Moves the finished line, after any statements it needed first, to text 3.
void SyntaxTranslator::flushLine() {
  if (!preStatements_.empty()) {
    emit(preStatements_.data(), preStatements_.size());
    preStatements_.clear();
  }
  emitLine();
  if (statement_.endloopAfterLine) emit("endloop\r\n");
  resetLine();
}

void SyntaxTranslator::throwError(const char* message, Position start, Position end,
                                  const std::uint8_t* origin, std::uint32_t originLength) {
  // The report shows text 3 up to its first zero.
  if (out_ < buffer_.size()) buffer_.at(out_)[0] = 0;
  ErrorRecord record;
  record.entries[0] = ErrorEntry{message, start, end};
  if (origin) {
    record.entries[0].origin = static_cast<std::uint32_t>(origin - buffer_.data());
    record.entries[0].originLength = originLength;
  } else {
    // Text the phase wrote: the place it was reading is the nearest.
    record.entries[0].origin = static_cast<std::uint32_t>(in_ - buffer_.data());
    record.entries[0].written = true;
  }
  record.displayStart = outStart_;
  throw CriticalError(record);
}

// Error [15]: a block-open marker that no construct took. The report shows text 3 as far as it
// got, with what was collected of the current function and line, and then CR LF and "{".
void SyntaxTranslator::unknownBlock(const std::uint8_t* at) {
  if (!at) at = in_;
  // The construct that opened the block is its line's: from the line's first word to the brace.
  const std::uint8_t* const text = buffer_.at(textStart_);
  // A line starts after CR LF, or after a block-open marker, which no line end follows.
  const std::uint8_t* lineStart = at;
  while (lineStart > text) {
    if (lineStart - text >= 2 && lineStart[-1] == kLf && lineStart[-2] == kCr) break;
    if (lineStart - text >= static_cast<std::ptrdiff_t>(marker::kBlockOpenSize) &&
        lineStart[-6] == marker::kLead && lineStart[-5] == marker::kBlockOpen) {
      break;
    }
    --lineStart;
  }
  while (lineStart < at && (*lineStart == ' ' || *lineStart == marker::kFiller)) ++lineStart;
  showCollected();
  emit("\r\n{");
  throwError(kMessageUnknownBlock, out_ - 3, out_, lineStart,
             static_cast<std::uint32_t>(at - lineStart) + 1);
}

// Error [40]: a setdef or undef line that reached this phase, which happens when one stands in
// a text macro or a define value: the define engine carries out only those in the text itself.
// Left alone it would turn into a global or local declaration of nonsense.
void SyntaxTranslator::unappliedDefineChange() {
  const std::uint8_t* const end = lineEnd(in_);
  showCollected();
  emit("\r\n");
  const auto length = static_cast<Position>(end - in_);
  emit(in_, length);
  throwError(kMessageUnappliedDefineChange, out_ - length, out_, in_,
             static_cast<std::uint32_t>(end - in_));
}

// Before an error: text 3 as far as it got, with what was collected of the current function and
// line written behind it: the late locals go in behind the leading ones, as the function's end
// would put them, but no temporaries' declarations.
void SyntaxTranslator::showCollected() {
  if (mode_ & kFunctionBody) {
    insertDeclarations(nullptr, 0);
    flushBody();
  }
  emit(preStatements_.data(), preStatements_.size());
  emit(line_.data() + 1, line_.size() - 1);
}

// --- The line dispatcher ----------------------------------------------------------------------

void SyntaxTranslator::sweep() {
  for (;;) {
    const std::uint8_t first = *in_;
    if (first == 0) return;
    if (isCrLf(in_)) {  // a blank line is dropped
      in_ += 2;
      continue;
    }
    if (isMarker(in_, marker::kRegion)) {
      regionLine();
      continue;
    }
    // A close marker that no construct wrote its keyword over belongs to a brace the sweep
    // never took.
    resetLine();
    if (isMarker(in_, marker::kBlockClose)) unknownBlock();
    if ((first == 's' && ((keywordAt(in_, "setdef", ' ') && in_[6] != 0 && in_[6] != '\r') ||
                          bufferStartsWith(in_, "setdef<"))) ||
        (first == 'u' && ((keywordAt(in_, "undef", ' ') && in_[5] != 0 && in_[5] != '\r') ||
                          bufferStartsWith(in_, "undef<")))) {
      unappliedDefineChange();
    }
    if (first == '/' && in_[1] == '/') {
      if (in_[2] != '!') {  // a comment line (only a macro can still make one)
        in_ = lineEnd(in_);
        if (*in_) in_ += 2;
        continue;
      }
      directiveLine();
    } else if (first == marker::kContinuationDeclarator) {
      continuation();
    } else if (mode_ & kFunctionBody) {
      bodyLine();
    } else {
      topLevelLine();
    }
  }
}

// A line of a function body, by its first bytes.
void SyntaxTranslator::bodyLine() {
  const std::uint8_t* const at = in_;
  switch (at[0]) {
    case 'c':
      if (bufferStartsWith(at, "call ")) return copyStatement();
      break;
    case 's':
      if (bufferStartsWith(at, "set ") || bufferStartsWith(at, "static if "))
        return copyStatement();
      break;
    case 'l':
      if (bufferStartsWith(at, "local ")) return declaration();
      if (keywordAt(at, "loop", kUpToSpace)) return loopLine();
      break;
    case 'i':
      if (keywordAt(at, "if", 0x2E)) return ifLine(false);
      break;
    case 'e':
      if (bufferStartsWith(at, "else")) {
        if (atLineEnd(at + 4)) return copyStatement();
        if (isBlockOpen(at + 4)) return elseBlock();
        if (keywordAt(at, "elseif", 0x2C)) return ifLine(true);
      }
      if (keywordAt(at, "endif", kUpToSpace) || keywordAt(at, "endloop", kUpToSpace))
        return copyStatement();
      if (keywordAt(at, "exitwhen", 0x2D)) {
        return keywordLine(Keyword::kExitwhen, "exitwhen      ", 8);
      }
      if (bufferStartsWith(at, "endwhilenot") && (at[11] == kCr || at[11] == 0)) {
        in_ += 11;
        put("endloop");
        return copyStatement();
      }
      if (keywordAt(at, "enddo whilenot", 0x2D)) return enddoLine();
      if (keywordAt(at, "endfunction", kUpToSpace) || keywordAt(at, "endmethod", kUpToSpace)) {
        endFunction();
        return copyVerbatim();
      }
      break;
    case 'w':
      if (keywordAt(at, "whilenot", 0x2D)) return whilenotLine();
      break;
    case 'd':
      if (keywordAt(at, "do", 0x21)) return doLine();
      break;
    case 'r':
      if (keywordAt(at, "return", 0x2E)) return keywordLine(Keyword::kReturn, "return        ", 6);
      break;
    case '+':
    case '-':
      if (at[1] == at[0]) return incrementStatementLine();
      break;
    default:
      break;
  }
  automaticStatement();
}

// --- Control flow -----------------------------------------------------------------------------

// `if` and `elseif`. The then-scan decides how the line gets its `then`: it has one already, it
// ends in a brace (whose close marker becomes "endif", or nothing when an else branch follows),
// or `then` goes at its end.
void SyntaxTranslator::ifLine(bool elseif) {
  std::uint8_t* scan;
  if (elseif) {
    scan = in_ + 1;
  } else {
    put("if            ");
    statement_.keyword = Keyword::kIf;
    statement_.hoisted = false;
    in_ += 2;
    scan = in_ + 1;
  }
  for (;;) {
    scan = nextStop<kThenScanStops>(scan);
    if (*scan == 0) {
      statement_.thenAtTextEnd = true;
      break;
    }
    if (isCrLf(scan)) {
      scan[0] = marker::kLead;
      scan[1] = marker::kThen;
      break;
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
      break;
    }
    if (bufferStartsWith(scan, "then") && (scan[4] == ' ' || atLineEnd(scan + 4)) &&
        thenStartsWord(scan)) {
      break;
    }
    scan = stepOver(scan);
  }
  copyStatement();
}

// Whether the line after the close marker at `close` goes on with an else branch.
bool SyntaxTranslator::followedByElse(const std::uint8_t* close) const {
  const std::uint8_t* const next = close + marker::kBlockCloseSize;
  return keywordAt(next, "elseif", 0x2D) || keywordAt(next, "else", 0x2D);
}

// `else` and a brace: the brace goes, text after it starts the next line, and the block's close
// marker becomes "endif".
void SyntaxTranslator::elseBlock() {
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
  copyStatement();
}

void SyntaxTranslator::loopLine() {
  if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endloop");
  copyStatement();
}

// `exitwhen` and `return`: the keyword is padded to 14 bytes, room for the rewrite that a
// post-increment in the expression needs (statements.cpp).
void SyntaxTranslator::keywordLine(Keyword keyword, std::string_view written,
                                   std::uint32_t length) {
  put(written);
  statement_.keyword = keyword;
  statement_.hoisted = false;
  in_ += length;
  copyStatement();
}

// `whilenot condition` with a brace or a later `endwhilenot` line: "loop" goes to the body ahead
// of the line, which becomes the loop's exit test. The test is not rewritten for increments.
void SyntaxTranslator::whilenotLine() {
  if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endloop");
  body_.append("loop\r\n");
  in_ += 8;
  if (*in_ > 0x10) {
    put("exitwhen ");
    return copyStatement();
  }
  // No condition: the line ends at once and leaves one empty line.
  in_ = lineEnd(in_);
  if (*in_) in_ += 2;
  put(kCr);
  put(kLf);
  endStatementLine();
}

// `do`: "loop" starts the line. A block followed by a `whilenot` line turns that line into the
// loop's exit test; a block alone is an endless loop; without a block an `enddo whilenot` line
// closes it.
void SyntaxTranslator::doLine() {
  put("loop\r\n");
  if (std::uint8_t* const close = findBrace()) {
    std::uint8_t* const next = close + marker::kBlockCloseSize;
    if (keywordAt(next, "whilenot", 0x2D)) {
      std::memset(close, marker::kFiller, 6);
      std::memcpy(next, "exitwhen", 8);
      std::uint8_t* const end = lineEnd(next + 8);
      if (*end == 0) {
        loopEndAtTextEnd_ = true;  // the exit test is the text's last line
      } else {
        end[0] = marker::kLead;
        end[1] = marker::kLoopEnd;
      }
    } else {
      writeClosingKeyword(close, "endloop");
    }
  }
  in_ += 2;
  copyStatement();
}

// `enddo whilenot condition`: becomes `exitwhen condition` and "endloop".
void SyntaxTranslator::enddoLine() {
  std::memcpy(in_, "exitwhen", 8);
  std::memset(in_ + 8, marker::kFiller, 6);
  std::uint8_t* const end = lineEnd(in_ + 14);
  if (*end == 0) {
    loopEndAtTextEnd_ = true;
  } else {
    end[0] = marker::kLead;
    end[1] = marker::kLoopEnd;
  }
  copyStatement();
}

// The brace finder: a block-open marker on the current line, after its first byte, becomes four
// fillers and CR LF, so text after the brace starts the next line. Returns the block's close
// marker, or null when the line has no brace.
std::uint8_t* SyntaxTranslator::findBrace() {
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
std::uint8_t* SyntaxTranslator::closeOf(const std::uint8_t* open) {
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
void SyntaxTranslator::writeClosingKeyword(std::uint8_t* close, std::string_view keyword) {
  std::memset(close, marker::kFiller, marker::kBlockCloseSize - 2);
  if (!(close[-2] == kCr && close[-1] == kLf)) {
    close[0] = kCr;
    close[1] = kLf;
    close += 2;
  }
  std::memcpy(close, keyword.data(), keyword.size());
}

}  // namespace qf
