// Conditional blocks and #error, decided when the sweep reaches them, so a condition sees every
// define, setdef and undef above it in the text.
//
// Phase 1 leaves each branch as a header (the conditional marker 01 'i' over `#i`/`#e`, then
// `f COND`, `lseif COND` or `lse`, the condition-end marker 01 'a' and a block-open marker), a
// body, and the branch's block-close marker line; `#endif` is 01 'i' and `ndif`. The condition
// is copied with every expansion rule into a scratch buffer and compared there: `1` and `true`
// are true; else the first `==` or `!=` splits it into two texts compared byte for byte; else
// it is false. A taken branch's close marker becomes filler bytes (fourteen 0x06 and CR LF) and
// every later header of the chain becomes a skip marker 01 'e'; a branch not taken is jumped
// over through its block-open marker's link. A skip marker is turned back into 01 'i' when the
// sweep passes it, so a chain inside a define value is decided afresh each time it is copied.
//
// We also accept a condition that follows `f` or `lseif` without a blank: phase 1 drops the
// blank of "#if (A)" before the parenthesis, and that line must not be refused here.

#include <cstring>

#include "defines/messages.h"
#include "defines/text_scan.h"
#include "expansion/expander.h"
#include "text/byte_scan.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf::expansion {
namespace {

bool isTrue(const std::uint8_t* condition, std::size_t length) {
  if (length == 1 && condition[0] == '1') return true;
  if (length == 4 && std::memcmp(condition, "true", 4) == 0) return true;
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if ((condition[i] == '=' || condition[i] == '!') && condition[i + 1] == '=') {
      const std::size_t rightLength = length - i - 2;
      const bool equal =
          i == rightLength && std::memcmp(condition, condition + i + 2, rightLength) == 0;
      return condition[i] == '=' ? equal : !equal;
    }
  }
  return false;
}

}  // namespace

// The conditional marker 01 'i' at in_.
void Expander::conditional() {
  std::uint8_t* const header = in_;
  const std::uint8_t* const word = header + 2;
  std::size_t keyword = 0;
  if (word[0] == 'f' && !isIdentifierChar(word[1])) {
    keyword = 1;
  } else if (startsWith(word, "lseif") && !isIdentifierChar(word[5])) {
    keyword = 5;
  } else if (startsWith(word, "lse") && word[3] == marker::kLead &&
             word[4] == marker::kConditionEnd) {
    takeBranch(header + 5, header);  // `#else` reached: no earlier branch was taken
    return;
  } else if (startsWith(word, "ndif")) {
    in_ = header + 6;  // the rest of the `#endif` line is copied
    lookupPoint_ = true;
    noteRun();
    return;
  } else {
    failIncorrectInstruction(header);
  }
  if (target_ == Target::kCondition) failIncorrectInstruction(header);
  std::uint8_t* condition = header + 2 + keyword;
  if (*condition == ' ') ++condition;
  conditionHeader_ = header;
  switchTarget(Target::kCondition);
  in_ = condition;
  lookupPoint_ = true;
  noteRun();
}

// The condition-end marker 01 'a' at in_: decide the branch.
void Expander::conditionEnd() {
  if (target_ != Target::kCondition) fail(kMessageIncorrectPreprocessorInstruction, in_, in_ + 2);
  const std::uint8_t* const condition = condition_.data() + 1;
  const bool taken = isTrue(condition, static_cast<std::size_t>(out_ - condition));
  restoreTarget();
  if (taken) {
    takeBranch(in_, conditionHeader_);
    return;
  }
  in_ = branchCloseOf(in_ + 2, conditionHeader_) + marker::kBlockCloseSize;
  lookupPoint_ = true;
  noteRun();
}

// A branch is taken: its body is swept, its close marker line becomes filler bytes, and the later
// headers of the chain become skip markers, up to `#endif`.
void Expander::takeBranch(std::uint8_t* conditionEnd, const std::uint8_t* header) {
  std::uint8_t* const open = conditionEnd + 2;
  std::uint8_t* const close = branchCloseOf(open, header);
  std::memset(close, marker::kFiller, 6);
  std::uint8_t* next = close + marker::kBlockCloseSize;
  while (next[0] == marker::kLead && next[1] == marker::kConditional &&
         !startsWith(next + 2, "ndif")) {
    std::uint8_t* const nextEnd = conditionEndOf(next);
    if (!nextEnd) break;
    next[1] = marker::kSkip;
    next = branchCloseOf(nextEnd + 2, next) + marker::kBlockCloseSize;
  }
  in_ = open + marker::kBlockOpenSize;
  lookupPoint_ = true;
  noteRun();
}

// The skip marker 01 'e' at in_: restore it and jump over the branch.
void Expander::skipBranch() {
  std::uint8_t* const header = in_;
  header[1] = marker::kConditional;
  std::uint8_t* const end = conditionEndOf(header);
  if (!end) failIncorrectInstruction(header);
  in_ = branchCloseOf(end + 2, header) + marker::kBlockCloseSize;
  lookupPoint_ = true;
  noteRun();
}

// The condition-end marker of the header at `header` when a block-open marker follows it on the
// header line; null otherwise.
std::uint8_t* Expander::conditionEndOf(std::uint8_t* header) const {
  std::uint8_t* at = header + 2;
  for (;;) {
    if ((at[0] == '\r' && at[1] == '\n') || at[0] == 0) return nullptr;
    if (at[0] == marker::kLead && at[1] == marker::kConditionEnd) {
      return at[2] == marker::kLead && at[3] == marker::kBlockOpen ? at : nullptr;
    }
    at = scan::stepOver(at);
  }
}

// The close marker of a branch whose block-open marker is at `open`: a close marker line in
// text 1, or one that an earlier sweep of the same text turned into filler bytes.
std::uint8_t* Expander::branchCloseOf(std::uint8_t* open, const std::uint8_t* header) {
  if (open[0] != marker::kLead || open[1] != marker::kBlockOpen || !inText1(open)) {
    failIncorrectInstruction(header);
  }
  std::uint8_t* const close = base_ + readLink(open + 2);
  if (!inText1(close) || close <= open || close + marker::kBlockCloseSize > textEnd_) {
    failIncorrectInstruction(header);
  }
  const bool marker = close[0] == marker::kLead && close[1] == marker::kBlockClose;
  bool filled = true;
  for (int i = 0; i < 6; ++i) filled = filled && close[i] == marker::kFiller;
  if (!marker && !filled) failIncorrectInstruction(header);
  return close;
}

// [17] marks the directive's line in text 1, from its marker to the line end, or to the
// condition-end marker of a header whose block opens on the line.
void Expander::failIncorrectInstruction(const std::uint8_t* header) {
  const std::uint8_t* end = header + 2;
  while (!(end[0] == '\r' && end[1] == '\n') && end[0] != 0 &&
         !(end[0] == marker::kLead &&
           (end[1] == marker::kConditionEnd || end[1] == marker::kBlockOpen))) {
    end = end[0] == '"' ? scan::skipString(end) : end + 1;
  }
  fail(kMessageIncorrectPreprocessorInstruction, header, end);
}

}  // namespace qf::expansion
