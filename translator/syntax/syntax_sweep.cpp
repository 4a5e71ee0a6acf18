// The sweep, its line dispatcher, the line end and the error reports.
//
// The phase keeps no stack of open blocks. A block-open marker carries the position of its close
// marker, so the line that opens a block decides the block's closing keyword and writes it over
// the close marker at once; when the sweep gets there it meets an ordinary keyword line. The
// mode flags (function body, struct, interface, globals) are toggled by their own lines and
// hold no nesting.

#include "syntax/syntax_sweep.h"

#include "syntax/line_scan.h"

namespace qf {

using namespace syntax;

Text3 translateSyntax(WorkingBuffer& buffer, const ExpandedText& text2, const RegionTable& regions,
                      Position freeFrom, SourceNotes* notes) {
  SyntaxSweep sweep(buffer, regions, notes);
  return sweep.run(text2, freeFrom);
}

SyntaxSweep::SyntaxSweep(WorkingBuffer& buffer, const RegionTable& regions, SourceNotes* notes)
    : buffer_(buffer),
      regions_(regions),
      notes_(notes),
      output_(buffer, in_),
      builder_(output_, notes),
      prefix_(256) {}

Text3 SyntaxSweep::run(const ExpandedText& text2, Position freeFrom) {
  in_ = buffer_.at(text2.start);
  textStart_ = text2.start;
  textEnd_ = text2.end;
  bufferEnd_ = buffer_.data() + buffer_.size();
  output_.begin(text2, freeFrom);
  rewriter_.begin(bufferEnd_);
  mode_ = 0;
  if (notes_) notes_->beginText3();

  if (notes_) {
    sweep<true>();
  } else {
    sweep<false>();
  }

  // A function whose end line never came still gets its collected text.
  if (mode_ & kFunctionBody) endFunction();
  return output_.finish();
}

// --- The line dispatcher ----------------------------------------------------------------------

// `kNoting`: each line is noted for text 3's line notes; a run without notes has no test for
// it on its lines.
template <bool kNoting>
void SyntaxSweep::sweep() {
  for (;;) {
    const std::uint8_t first = *in_;
    if (first == 0) return;
    if (isCrLf(in_)) {  // a blank line is dropped
      in_ += 2;
      continue;
    }
    if constexpr (kNoting)
      notes_->noteText3(output_.size(), static_cast<Position>(in_ - buffer_.data()));
    if (isMarker(in_, marker::kRegion)) {
      regionLine();
      continue;
    }
    // A close marker that no construct wrote its keyword over belongs to a brace the sweep
    // never took.
    rewriter_.startLine();
    if (isMarker(in_, marker::kBlockClose)) unknownBlock();
    if (unappliedDefineChangeAhead()) unappliedDefineChange();
    if (first == '/' && in_[1] == '/') {
      if (in_[2] != '!') {  // a comment line (only a macro can still make one)
        skipLine();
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

// Whether the line is a setdef or undef line, which the define engine would have carried out.
bool SyntaxSweep::unappliedDefineChangeAhead() const {
  const std::uint8_t first = *in_;
  return (first == 's' && ((keywordAt(in_, "setdef", ' ') && in_[6] != 0 && in_[6] != '\r') ||
                           bufferStartsWith(in_, "setdef<"))) ||
         (first == 'u' && ((keywordAt(in_, "undef", ' ') && in_[5] != 0 && in_[5] != '\r') ||
                           bufferStartsWith(in_, "undef<")));
}

// Past the line at the sweep and its line end.
void SyntaxSweep::skipLine() {
  in_ = lineEnd(in_);
  if (*in_) in_ += 2;
}

// A line of a function body, by its first bytes.
void SyntaxSweep::bodyLine() {
  const std::uint8_t* const at = in_;
  switch (at[0]) {
    case 'c':
      if (bufferStartsWith(at, "call ")) return statementLine();
      break;
    case 's':
      if (bufferStartsWith(at, "set ") || bufferStartsWith(at, "static if ")) {
        return statementLine();
      }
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
        if (atLineEnd(at + 4)) return statementLine();
        if (isBlockOpen(at + 4)) return elseBlock();
        if (keywordAt(at, "elseif", 0x2C)) return ifLine(true);
      }
      if (keywordAt(at, "endif", kUpToSpace) || keywordAt(at, "endloop", kUpToSpace)) {
        return statementLine();
      }
      if (keywordAt(at, "exitwhen", 0x2D)) {
        return keywordLine(Keyword::kExitwhen, "exitwhen      ", 8);
      }
      if (bufferStartsWith(at, "endwhilenot") && (at[11] == kCr || at[11] == 0)) {
        in_ += 11;
        rewriter_.put("endloop");
        return statementLine();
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

// --- The line end -----------------------------------------------------------------------------

// The rest of the line goes through the statement rewriter; the line end adds what the sweep
// still owes the line: a loose global's endglobals, a do loop's endloop at the text's end.
void SyntaxSweep::statementLine() {
  const StatementRewriter::LineEnd end = rewriter_.copyStatement(in_);
  in_ = rewriter_.position();
  switch (end) {
    case StatementRewriter::LineEnd::kCrLf:
      if (wrapGlobals_) {
        rewriter_.put("endglobals\r\n");
        wrapGlobals_ = false;
      }
      break;
    case StatementRewriter::LineEnd::kTextEnd:
      if (wrapGlobals_) {
        rewriter_.put("\r\nendglobals");
        wrapGlobals_ = false;
      }
      if (loopEndAtTextEnd_) {
        rewriter_.put("\r\n");
        rewriter_.record().endloopAfterLine = true;
        loopEndAtTextEnd_ = false;
      }
      break;
    case StatementRewriter::LineEnd::kComplete:
      break;
    case StatementRewriter::LineEnd::kDeclaratorSeparator:
      return endDeclarator();
    case StatementRewriter::LineEnd::kBlockMarker:
      unknownBlock();
  }
  statementLineEnd();
}

void SyntaxSweep::endStatementLine() { statementLineEnd(); }

// Outside a function body the line goes to text 3; inside one its increments, keyword rewrite
// and temporaries are resolved and it is delivered to the function's builder. Taken in line by
// statementLine, which ends almost every line.
void SyntaxSweep::statementLineEnd() {
  if (!(mode_ & kFunctionBody)) {
    rewriter_.record().increments.clear();
    return flushLine();
  }
  ByteArea& line = rewriter_.line();
  if (line[line.size() - 1] != kLf) rewriter_.put("\r\n");  // the text's last line
  // Most lines recorded nothing and find nothing waiting: they go to text 3 as they stand.
  if (rewriter_.recordedNothing() && builder_.nothingWaiting()) {
    rewriter_.record().keyword = Keyword::kNone;
    return output_.emitLine(line);
  }
  endBodyLine();
}

void SyntaxSweep::endBodyLine() {
  builder_.noteHidden(rewriter_.finishBodyLine(builder_.waiting()));
  builder_.deliverLine(rewriter_.preStatements(), rewriter_.line());
  StatementLine& record = rewriter_.record();
  builder_.noteTemporaries(record.temporaries);
  record.temporaries = 0;
}

// Moves the finished line, after any statements it needed first, to text 3.
void SyntaxSweep::flushLine() {
  ByteArea& preStatements = rewriter_.preStatements();
  if (!preStatements.empty()) {
    output_.emit(preStatements.data(), preStatements.size());
    preStatements.clear();
  }
  output_.emitLine(rewriter_.line());
  if (rewriter_.record().endloopAfterLine) output_.emit("endloop\r\n");
  rewriter_.startLine();
}

void SyntaxSweep::beginBody() {
  builder_.begin();
  mode_ |= kFunctionBody;
}

void SyntaxSweep::endFunction() {
  builder_.end();
  mode_ &= static_cast<std::uint8_t>(~kFunctionBody);
  injectionOpen_ = false;
}

// --- Errors -------------------------------------------------------------------------------------

// Error [15]: a block-open marker that no construct took. The report shows text 3 as far as it
// got, with what was collected of the current function and line, and then CR LF and "{".
void SyntaxSweep::unknownBlock(const std::uint8_t* at) {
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
  output_.emit("\r\n{");
  const Position end = output_.endPosition();
  output_.throwError(kMessageUnknownBlock, end - 3, end, lineStart,
                     static_cast<std::uint32_t>(at - lineStart) + 1);
}

// Error [40]: a setdef or undef line that reached this phase, which happens when one stands in
// a text macro or a define value: the define engine carries out only those in the text itself.
// Left alone it would turn into a global or local declaration of nonsense.
void SyntaxSweep::unappliedDefineChange() {
  const std::uint8_t* const end = lineEnd(in_);
  showCollected();
  output_.emit("\r\n");
  const auto length = static_cast<Position>(end - in_);
  output_.emit(in_, length);
  const Position shownEnd = output_.endPosition();
  output_.throwError(kMessageUnappliedDefineChange, shownEnd - length, shownEnd, in_,
                     static_cast<std::uint32_t>(end - in_));
}

// Before an error: text 3 as far as it got, with what was collected of the current function and
// line written behind it.
void SyntaxSweep::showCollected() {
  if (mode_ & kFunctionBody) builder_.showCollected();
  const ByteArea& preStatements = rewriter_.preStatements();
  output_.emit(preStatements.data(), preStatements.size());
  const ByteArea& line = rewriter_.line();
  output_.emit(line.data() + 1, line.size() - 1);
}

}  // namespace qf
