// The statement rewriter of the syntax phase: owns the line being built (the line buffer), what
// the line has recorded (its StatementLine) and the statements that must run before it (the
// pre-statement buffer). It copies a statement from text 2 into the line buffer, rewriting the
// operators on the way (&& || ! become and, or, not; compound assignments and increment
// statements repeat their target), and at the line end turns the recorded increments and index
// temporaries into statements of their own.
//
// Increments are resolved at the line end from the positions recorded while the line was
// copied, without parsing the line again: a recorded position that holds an extended name
// character starts the operand of a prefix increment, anything else ends the operand of a
// postfix one.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "syntax/byte_area.h"
#include "syntax/line_operands.h"
#include "syntax/line_scan.h"
#include "syntax/statement_line.h"

namespace qf {

// Writes the name of index temporary `number` of a line ("qxA", "qxB", ... "qxZ", "qxAA", ...)
// to `name` and returns its length.
std::uint32_t indexTemporaryName(std::uint32_t number, char* name);

class StatementRewriter {
 public:
  // Where the copy of a statement stopped, and what the sweep still has to do there.
  enum class LineEnd : std::uint8_t {
    kCrLf,                 // the line got its CR LF; the position is behind the text's one
    kTextEnd,              // at the text's NUL; the line has no CR LF
    kComplete,             // the line ended at a marker and has its whole ending
    kDeclaratorSeparator,  // on a declarator separator: the declaration so far ends here
    kBlockMarker,          // on a block marker that no construct took
  };
  // The hidden locals that the rewrite of a line's keyword needs declared in its function.
  struct HiddenLocals {
    bool boolean = false;   // kr_v666_b
    bool returned = false;  // kr_v666_r
  };

  StatementRewriter();

  // Starts a run over a text inside a working buffer that ends at `bufferEnd`.
  void begin(const std::uint8_t* bufferEnd);
  // An empty line; byte 0 of the line buffer stays a line end for backward scans.
  void startLine() {
    line_.truncate(1);
    statement_.clear();
  }

  ByteArea& line() { return line_; }
  ByteArea& preStatements() { return preStatements_; }
  syntax::StatementLine& record() { return statement_; }
  std::uint32_t lineSize() const { return static_cast<std::uint32_t>(line_.size()); }
  void put(std::uint8_t byte) { line_.put(byte); }
  void put(std::string_view text) { line_.append(text); }
  template <std::size_t N>
  void put(const char (&text)[N]) {
    line_.append(text);
  }

  // Copies the statement at `from` into the line buffer, rewriting operators, up to the end of
  // the line or a marker that ends it; position() is then where the copy stopped. Defined below
  // and taken in line by its one caller, the sweep's statement line: the loop's exits then lead
  // straight to the line end's cases, with no call and no second switch for each line.
  [[gnu::always_inline]] inline LineEnd copyStatement(std::uint8_t* from);
  std::uint8_t* position() const { return in_; }
  // Copies the string literal at `at` (on its opening quote); returns the byte after it.
  std::uint8_t* copyString(std::uint8_t* at);
  // The function-name marker at `marker`: the two placeholder letters before it give way to the
  // name of the function being translated. Returns the byte after the marker.
  std::uint8_t* putFunctionName(std::uint8_t* marker);
  // Takes the identifier at `name` as the name of the function being translated.
  void recordFunctionName(const std::uint8_t* name);

  // Closes what the line still has open before its line end: compound assignments' parentheses.
  void closeLine() {
    for (; statement_.closeParens > 0; --statement_.closeParens) put(')');
  }
  // Whether the line of a function body needs nothing done at its end: no increments, index
  // temporaries, exit test or pre-statements, and no local declaration.
  bool recordedNothing() const {
    return statement_.increments.empty() && statement_.temporaries == 0 &&
           !statement_.endloopAfterLine && preStatements_.empty() &&
           !syntax::startsWithLocal(line_);
  }
  // The end of a line of a function body: each increment becomes a statement (prefix ones go to
  // `beforeLine`, postfix ones after the line), and an if, exitwhen or return line whose
  // expression had a post-increment reads it through a hidden local.
  HiddenLocals finishBodyLine(ByteArea& beforeLine);
  // The words that every further declarator of the declaration being built repeats.
  void declaratorPrefix(ByteArea& prefix) const;

 private:
  using IncrementEntry = syntax::StatementLine::Increment;
  enum class IndexGroups : std::uint8_t { kAll, kFirst, kLast };

  // Bytes the statement copier writes as they are, whatever stands around them.
  static constexpr ByteSet kCopiedAsIs =
      ByteSet::range(' ', 0xFF).without({'|', '&', '!', '+', '-', '*', '/', '"'});

  // The bytes from the copy position to `run` go to the line as they are.
  void takeRun(const std::uint8_t* run) {
    const auto count = static_cast<std::size_t>(run - in_);
    if (count <= 16 && in_ + 16 <= bufferEnd_) {
      line_.appendShort(in_, count);
    } else {
      line_.append(in_, count);
    }
    in_ = const_cast<std::uint8_t*>(run);
  }
  // The cases of the copy loop's switch, taken in line.
  [[gnu::always_inline]] inline LineEnd endAtLineBreak();
  [[gnu::always_inline]] inline LineEnd endAtTextEnd();
  [[gnu::always_inline]] inline std::uint8_t* logicalOperator(std::uint8_t* run, std::uint8_t op);
  [[gnu::always_inline]] inline std::uint8_t* notOperator(std::uint8_t* run);
  [[gnu::always_inline]] inline std::uint8_t* arithmeticOperator(std::uint8_t* run,
                                                                 std::uint8_t op);
  [[gnu::always_inline]] inline LineEnd markerLineEnd();
  void increment(std::uint8_t op);
  void repeatTarget(std::uint8_t op);
  void compoundAssignment(std::uint8_t op);
  void incrementStatement(std::uint8_t op);
  std::uint32_t takeIndexTemporaries(std::uint32_t start, std::uint32_t end, IndexGroups groups,
                                     ByteArea& into);
  std::uint32_t indexTemporary(std::uint32_t open, std::uint32_t close, ByteArea& into);
  void resolveIncrements(ByteArea& beforeLine);
  void prefixIncrement(IncrementEntry entry, ByteArea& beforeLine);
  void postfixIncrement(IncrementEntry entry, ByteArea& beforeLine);
  HiddenLocals readThroughHiddenLocal();

  std::uint8_t* in_ = nullptr;               // the copy's position in text 2
  const std::uint8_t* bufferEnd_ = nullptr;  // after the working buffer's last byte
  ByteArea line_;           // the line being built; byte 0 is a line end for backward scans
  ByteArea preStatements_;  // statements that must run before the current line
  syntax::StatementLine statement_;  // what the line being built has recorded so far
  // Name of the function being translated, copied: text 3 may grow over its header in text 2.
  ByteArea functionName_;
  bool hasFunctionName_ = false;
};

// Most of a statement is a run of bytes copied as they are: names and numbers, and the operators
// that stay as they are, which are decided on the spot and do not end it. The run is taken when
// a byte that needs more comes.
inline StatementRewriter::LineEnd StatementRewriter::copyStatement(std::uint8_t* from) {
  in_ = from;
  std::uint8_t* run = in_;
  for (;;) {
    // Four bytes are looked up at a time: the text's NUL ends every run, and the gap behind
    // text 2 keeps the three bytes after it readable.
    // The four tests are joined with `&`, not `&&`: one branch a round, not four.
    const auto copied = [](std::uint8_t byte) { return static_cast<unsigned>(kCopiedAsIs[byte]); };
    while (copied(run[0]) & copied(run[1]) & copied(run[2]) & copied(run[3])) {
      run += 4;
    }
    while (kCopiedAsIs[*run]) ++run;
    const std::uint8_t byte = *run;
    switch (byte) {
      case 0:
        takeRun(run);
        return endAtTextEnd();
      case syntax::kCr:
        if (run[1] != syntax::kLf) {
          ++run;
          break;
        }
        takeRun(run);
        return endAtLineBreak();
      case '|':
      case '&':
        run = logicalOperator(run, byte);
        break;
      case '!':
        run = notOperator(run);
        break;
      case '+':
      case '-':
      case '*':
      case '/':
        run = arithmeticOperator(run, byte);
        break;
      case '"':
        takeRun(run);
        in_ = run = copyString(in_);
        break;
      case marker::kDeclaratorSeparator:
        takeRun(run);
        return LineEnd::kDeclaratorSeparator;
      case marker::kFiller:  // a run of them where a block marker stood (a close leaves fourteen)
        takeRun(run);
        in_ = run = pastRunOf(in_ + 1, bufferEnd_, marker::kFiller);
        break;
      case marker::kLead:
        takeRun(run);
        if (in_[1] == marker::kFunctionName) {
          in_ = run = putFunctionName(in_);
          break;
        }
        return markerLineEnd();
      default:  // a control byte of no meaning here
        ++run;
        break;
    }
  }
}

// CR LF ends the line: the line gets it, and the copy goes on behind it.
inline StatementRewriter::LineEnd StatementRewriter::endAtLineBreak() {
  in_ += 2;
  closeLine();
  put("\r\n");
  return LineEnd::kCrLf;
}

// The text's NUL ends the line: it gets what its line end would have given it.
inline StatementRewriter::LineEnd StatementRewriter::endAtTextEnd() {
  closeLine();
  if (statement_.thenAtTextEnd) put(" then");
  return LineEnd::kTextEnd;
}

// `||` and `&&` become words; a single `|` or `&` stays.
inline std::uint8_t* StatementRewriter::logicalOperator(std::uint8_t* run, std::uint8_t op) {
  if (run[1] != op) return run + 1;
  takeRun(run);
  put(op == '|' ? " or " : " and ");
  in_ += 2;
  return in_;
}

// `!` becomes a word; `!=` stays.
inline std::uint8_t* StatementRewriter::notOperator(std::uint8_t* run) {
  if (run[1] == '=') return run + 2;
  takeRun(run);
  put(" not ");
  return ++in_;
}

// `++` and `--` are recorded for the line end; `+=`, `-=`, `*=` and `/=` repeat their target.
inline std::uint8_t* StatementRewriter::arithmeticOperator(std::uint8_t* run, std::uint8_t op) {
  if ((op == '+' || op == '-') && run[1] == op) {
    takeRun(run);
    increment(op);
    return in_;
  }
  if (run[1] == '=') {
    takeRun(run);
    compoundAssignment(op);
    return in_;
  }
  return run + 1;
}

// A marker that ends the copy: a then or loop-end marker the sweep wrote over the line
// end, an increment or decrement marker that makes the line an increment statement, or a block
// marker no construct took.
inline StatementRewriter::LineEnd StatementRewriter::markerLineEnd() {
  switch (in_[1]) {
    case marker::kThen:
      in_ += 2;
      closeLine();
      put(" then\r\n");
      break;
    case marker::kLoopEnd:
      in_ += 2;
      closeLine();
      put("\r\n");
      statement_.endloopAfterLine = true;
      break;
    case marker::kBlockOpen:
    case marker::kBlockClose:
      return LineEnd::kBlockMarker;
    default:  // the increment and decrement markers, and any other pair like the latter
      incrementStatement(in_[1] == marker::kIncrement ? '+' : '-');
      break;
  }
  return LineEnd::kComplete;
}

}  // namespace qf
