#include "syntax/text3_output.h"

#include <cstring>

#include "core/error_record.h"
#include "syntax/line_scan.h"

namespace qf {

using namespace syntax;

namespace {

// Bytes that text 3 in front of text 2 keeps clear of, behind the line end before the sweep:
// the backward scan of an error report reads up to six bytes before a line start.
constexpr Position kSweepMargin = 16;

}  // namespace

void Text3Output::begin(const ExpandedText& text2, Position freeFrom) {
  textStart_ = text2.start;
  textEnd_ = text2.end;
  start_ = end_ = freeFrom < text2.start ? freeFrom : text2.end + kTextGap;
  limit_ = inFront() ? frontLimit() : static_cast<Position>(buffer_.size());
  if (end_ >= buffer_.size()) throwError(kMessageTextOutgrowsBuffer, end_, end_);
}

Text3 Text3Output::finish() {
  std::uint8_t* const text = buffer_.data();
  if (end_ - start_ >= 2 && text[end_ - 2] == kCr && text[end_ - 1] == kLf) {
    end_ -= 2;
    text[end_ + 1] = 0;
  }
  text[end_] = 0;  // the bytes behind text 3 may be old ones, or a short line copy's
  return Text3{start_, end_};
}

// How far text 3 in front of text 2 may grow now: to kSweepMargin bytes before the last line end
// before the sweep. Text 2 from there on is still read: the sweep's line and, for an error
// report, back to that line end (a then marker ends a line without one, so the line before can
// belong to it). The sweep only goes forward, so the limit only grows.
Position Text3Output::frontLimit() const {
  const std::uint8_t* const text = buffer_.at(textStart_);
  const std::uint8_t* lineStart = sweep_;
  while (lineStart - text >= 2 && !(lineStart[-2] == kCr && lineStart[-1] == kLf)) --lineStart;
  const auto floor = static_cast<Position>(lineStart - buffer_.data()) - 2;
  return floor > kSweepMargin ? floor - kSweepMargin : 0;
}

// Text 3 in front of text 2 gets the limit worked out again, and moves behind text 2 if that is
// not enough; there, the buffer's end is the limit.
void Text3Output::makeRoom(std::size_t count) {
  if (inFront()) {
    limit_ = frontLimit();
    if (static_cast<std::size_t>(end_) + count < limit_) return;
    moveBehindText2();
    limit_ = static_cast<Position>(buffer_.size());
  }
  if (static_cast<std::size_t>(end_) + count >= buffer_.size()) {
    throwError(kMessageTextOutgrowsBuffer, end_, end_);
  }
}

// Moves text 3 so far to 4 bytes behind the NUL of text 2, where it would have been written
// without a free stretch in front.
void Text3Output::moveBehindText2() {
  const Position to = textEnd_ + kTextGap;
  const Position length = end_ - start_;
  if (static_cast<std::size_t>(to) + length >= buffer_.size()) {
    throwError(kMessageTextOutgrowsBuffer, end_, end_);
  }
  std::memmove(buffer_.at(to), buffer_.at(start_), length);
  start_ = to;
  end_ = to + length;
}

void Text3Output::throwError(const char* message, Position start, Position end,
                             const std::uint8_t* origin, std::uint32_t originLength) {
  // The report shows text 3 up to its first zero.
  if (end_ < buffer_.size()) buffer_.at(end_)[0] = 0;
  ErrorRecord record;
  record.entries[0] = ErrorEntry{message, start, end};
  if (origin) {
    record.entries[0].origin = static_cast<std::uint32_t>(origin - buffer_.data());
    record.entries[0].originLength = originLength;
  } else {
    record.entries[0].origin = static_cast<std::uint32_t>(sweep_ - buffer_.data());
    record.entries[0].written = true;
  }
  record.displayStart = start_;
  throw CriticalError(record);
}

}  // namespace qf
