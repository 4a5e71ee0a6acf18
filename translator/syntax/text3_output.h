// Text 3 as the syntax phase writes it: where it starts, how far it got and how far it may grow.
//
// Text 3 goes 4 bytes behind the NUL of text 2, or, when the parse pass frees a stretch in front
// of text 2 (text 1's place), there. In front of text 2 it grows over the text 2 that the sweep
// has left behind, up to a limit that is worked out again whenever it is reached; when that is
// not enough it moves behind text 2 once and goes on there, up to the buffer's end. Offsets into
// text 3 stay valid when it moves; pointers into it do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "expansion/expander.h"
#include "syntax/byte_area.h"
#include "text/working_buffer.h"

namespace qf {

struct Text3 {
  Position start = 0;  // where the translation was told to write it (see translateSyntax)
  Position end = 0;    // after its last byte; no final CR LF; a zero byte follows
};

class Text3Output {
 public:
  // `sweep`: the sweep's position in text 2, read whenever text 3 in front of text 2 needs room.
  Text3Output(WorkingBuffer& buffer, std::uint8_t* const& sweep) : buffer_(buffer), sweep_(sweep) {}

  // Places an empty text 3 for `text2` (see translateSyntax for `freeFrom`).
  void begin(const ExpandedText& text2, Position freeFrom);
  // Drops a final CR LF and ends text 3 with a zero byte.
  Text3 finish();

  void emit(const std::uint8_t* bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_) + count >= limit_) makeRoom(count);
    std::memcpy(buffer_.at(end_), bytes, count);
    end_ += static_cast<Position>(count);
  }
  void emit(std::string_view text) {
    emit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The line of a line buffer: its bytes from byte 1 on. Most lines are short: 32 bytes are
  // copied at once where both sides have them, and the bytes behind the line are written over
  // next (text 3 gets its NUL at its end, and before an error report).
  void emitLine(const ByteArea& line) {
    const std::size_t count = line.size() - 1;
    if (count <= 32 && static_cast<std::size_t>(end_) + 32 < limit_ && line.holds(1, 32)) {
      std::memcpy(buffer_.at(end_), line.data() + 1, 32);
      end_ += static_cast<Position>(count);
    } else {
      emit(line.data() + 1, count);
    }
  }

  // How many bytes text 3 holds, and where its first one is now.
  Position size() const { return end_ - start_; }
  std::uint8_t* data() { return buffer_.at(start_); }
  // Where text 3 ends in the working buffer now: an error's place.
  Position endPosition() const { return end_; }

  // Throws CriticalError with the display start at text 3, which is shown up to its end.
  // `origin`, when given, is where in text 2 the offending text lies, `originLength` bytes of it;
  // else the error is in text the phase wrote, and the sweep's position is the nearest origin.
  [[noreturn]] void throwError(const char* message, Position start, Position end,
                               const std::uint8_t* origin = nullptr,
                               std::uint32_t originLength = 0);

 private:
  // Text 3 lies in front of text 2 (see frontLimit) until it moves behind it.
  bool inFront() const { return start_ < textStart_; }
  Position frontLimit() const;
  void makeRoom(std::size_t count);
  void moveBehindText2();

  WorkingBuffer& buffer_;
  std::uint8_t* const& sweep_;  // the sweep's position in text 2
  Position textStart_ = 0;      // text 2
  Position textEnd_ = 0;        // the NUL of text 2
  Position start_ = 0;          // text 3
  Position end_ = 0;            // its end
  Position limit_ = 0;          // text 3 may not reach it; in front of text 2, as last worked out
};

}  // namespace qf
