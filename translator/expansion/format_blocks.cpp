// Format blocks in the sweep: `!@@s` at a lookup point switches the output to the template
// buffer; the sweep goes on with every rule until `!@@e` at a lookup point, which is copied too.
// The template becomes its result (format_template.h), which ends with a jump marker and is
// swept once more, so defines in it expand; the jump marker takes reading back behind `!@@e`.
// Format blocks do not nest: a `!@@s` inside a block, inside its result or inside a condition is
// refused.

#include "defines/messages.h"
#include "expansion/expander.h"
#include "expansion/format_template.h"
#include "text/markers.h"

namespace qf::expansion {

void Expander::formatStart() {
  if (formatState_ != FormatState::kIdle || target_ != Target::kText2) {
    fail(kMessageSyntaxError, in_, in_ + 4);
  }
  formatStartAt_ = in_;
  in_ += 4;
  switchTarget(Target::kTemplate);
  formatState_ = FormatState::kCollecting;
  lookupPoint_ = true;
}

void Expander::formatEnd() {
  putBytes(in_, 4);
  formatReturn_ = in_ + 4;
  formatReturnOwner_ = owner_;
  const std::uint8_t* const block = template_.data() + 1;
  result_.clear();
  switch (buildFormatResult(block, static_cast<std::size_t>(out_ - block), result_)) {
    case FormatOutcome::kDone:
      break;
    case FormatOutcome::kWithoutArguments:
      fail(kMessageFormatBlockWithoutArguments, formatStartAt_, formatStartAt_ + 4);
    case FormatOutcome::kKeyNotFound:
      fail(kMessageFormatKeyNotFound, formatStartAt_, formatStartAt_ + 4);
  }
  // The jump marker's link stays zero: reading back goes to formatReturn_, which may lie outside
  // the working buffer, and a zero link stops every scan that would run past the result.
  const std::size_t jump = result_.size();
  result_.insert(result_.end(), {marker::kLead, marker::kJump, 0, 0, 0, 0, 0, 0});
  restoreTarget();
  formatState_ = FormatState::kReadingResult;
  jumpAt_ = result_.data() + jump;
  in_ = result_.data();
  owner_ = kNoOwner;
  lookupPoint_ = true;
  noteRun();
}

// The jump marker: only the one that ends the format result being read.
void Expander::jump() {
  if (formatState_ != FormatState::kReadingResult || in_ != jumpAt_) {
    fail(kMessageSyntaxError, in_, in_ + 2);
  }
  in_ = formatReturn_;
  owner_ = formatReturnOwner_;
  formatState_ = FormatState::kIdle;
  jumpAt_ = nullptr;
  lookupPoint_ = true;
  noteRun();
}

}  // namespace qf::expansion
