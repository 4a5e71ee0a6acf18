// Pass-through regions: `//! zinc` … `//! endzinc` and `//! boa` … `//! endboa`.
//
// A region is cut out of the text unscanned: its source text, from the keyword to the line end
// of its closing line, goes into the region table, and text 1 gets a region marker line in its
// place: 01 '9', the region's number in decimal, CR LF. Phase 4 writes the region back there.
// The number keeps markers and regions paired when phase 3 drops a marker with its conditional
// block.
//
// The closing keyword is found wherever it stands: `endzinc` followed by a byte below 0x20 (so
// "//! endzinc " with a trailing blank does not close a Zinc region), or `endboa` followed by a
// byte not above 0x20. A region without one is refused; the search never runs past its input.

#include "preprocessor/messages.h"
#include "preprocessor/scanner.h"
#include "text/markers.h"

namespace qf::preprocessor {
namespace {

// The number in decimal, most significant digit first.
std::size_t formatNumber(std::uint32_t number, std::uint8_t (&digits)[10]) {
  std::uint8_t reversed[10];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<std::uint8_t>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (std::size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

}  // namespace

Next Scanner::regionLine() {
  std::size_t keyword = 0;
  if (startsWith(in_, "zinc")) {
    keyword = 4;
  } else if (startsWith(in_, "boa")) {
    keyword = 3;
  }
  if (keyword == 0 || in_[keyword] > kUpToSpace) return Next::kCharacters;
  keywordLinesIncomplete();

  std::uint8_t* const start = in_;
  std::uint8_t* end = nullptr;
  for (std::uint8_t* at = in_ + keyword; at < inputEnd_; ++at) {
    if ((startsWith(at, "endzinc") && at[7] <= kBelowSpace) ||
        (startsWith(at, "endboa") && at[6] <= kUpToSpace)) {
      end = lineEndOf(at);
      if (end < inputEnd_) end += end[0] == '\r' && end[1] == '\n' ? 2 : 1;
      break;
    }
  }
  if (end == nullptr) failShowing(kMessageRegionUnclosed, start, start + keyword);
  if (regions_.full()) failShowing(kMessageRegionTableFull, start, start + keyword);

  const std::uint32_t number = regions_.add(start, end);
  includes_.holdRegion();

  unwrite(4);
  if (!atLineStartOfText1()) putLineBreak();
  put(marker::kLead);
  put(marker::kRegion);
  std::uint8_t digits[10];
  putBytes(digits, formatNumber(number, digits));
  putLineBreak();
  protectedLineEnd_ = out_;

  in_ = end;
  lineBegin_ = in_;
  return Next::kLineStart;
}

}  // namespace qf::preprocessor
