// Directive lines: a line whose first byte after its blanks is `#`.
//
// Conditions are not evaluated here. `#if`, `#elseif` and `#else` become a conditional marker
// line whose line end opens a block (01 'a' and a block-open marker), and the next `#elseif`,
// `#else` or `#endif` closes it, on the one block stack that braces use too; phase 3 evaluates
// the conditions and keeps or drops the blocks. `#error` lines are marked for phase 3 as well.
// `#define`, `#setdef`, `#undef` and `#include` are the lines without `#`; `#guard` lives in
// includes.cpp.
//
// The conditional depth counts open `#if` chains, so a `define` is refused at every depth of
// nested conditional blocks, not only before the first `#endif`.

#include "preprocessor/messages.h"
#include "preprocessor/scanner.h"
#include "text/markers.h"

namespace qf::preprocessor {

Next Scanner::directiveLine() {
  std::uint8_t* const hash = in_;
  if (startsWith(in_, "#if")) {
    if (in_[3] != ' ') failShowing(kMessageIncorrectPreprocessorInstruction, hash, lineEndOf(hash));
    ++conditionalDepth_;
    pendingBlock_ = true;
    put(marker::kLead);
    put(marker::kConditional);
    in_ += 2;  // the condition follows "f"
    return Next::kCharacters;
  }
  if ((startsWith(in_, "#elseif") && in_[7] == ' ') ||
      (startsWith(in_, "#else") && in_[5] <= kUpToSpace)) {
    pendingBlock_ = true;
    closeBlock(false);
    put(marker::kLead);
    put(marker::kConditional);
    putText("ls");
    in_ += 4;  // "eif" and the condition, or "e"
    return Next::kCharacters;
  }
  // A blank, a line end, `!` or `"` may follow #error.
  if (startsWith(in_, "#error") && in_[6] <= 0x22) {
    put(marker::kLead);
    put(marker::kError);
    putText("rror");
    in_ += 6;
    return Next::kCharacters;
  }
  if (startsWith(in_, "#def")) {
    if (conditionalDepth_ > 0) defineInConditionalBlock(in_ + 1);
    ++in_;
    return Next::kLineStartAgain;
  }
  if (startsWith(in_, "#set") || startsWith(in_, "#und") || startsWith(in_, "#inc")) {
    ++in_;
    return Next::kLineStartAgain;
  }
  if (startsWith(in_, "#guard")) return guardLine();
  if (startsWith(in_, "#endif")) {
    if (conditionalDepth_ > 0) --conditionalDepth_;
    closeBlock(false);
    put(marker::kLead);
    put(marker::kConditional);
    putText("nd");
    in_ += 4;  // "if" follows
    return Next::kCharacters;
  }
  failShowing(kMessageIncorrectPreprocessorInstruction, hash, lineEndOf(hash));
}

void Scanner::defineInConditionalBlock(std::uint8_t* define) {
  failShowing(kMessageDefineInConditionalBlock, define, lineEndOf(define));
}

}  // namespace qf::preprocessor
