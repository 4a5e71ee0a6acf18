/*
 * Renders a span of working-text bytes as readable text. dumpWorkingText checks the range and
 * passes its start as the link base to dumpBytes, which runs one Dumper over the bytes.
 * Dumper::step picks one form per position and appends it to text_. Two-byte lead markers are
 * looked up by their second byte, and single-byte markers by the byte itself, in tables that
 * byByte indexes at compile time. Links are read from the bytes and shown relative to the base.
 */
#include "text/dump.h"

#include <array>
#include <cstdio>

#include "text/char_class.h"
#include "text/markers.h"

namespace qf {
namespace {

// The row of `table` for `byte`, or null: the marker tables indexed by their byte.
template <std::size_t N>
constexpr std::array<const marker::MarkerName*, 256> byByte(const marker::MarkerName (&table)[N]) {
  // Each of the 256 bytes scans the whole marker table, and the first row with that byte wins.
  return byteTable<const marker::MarkerName*>([&](std::uint8_t byte) {
    for (const marker::MarkerName& row : table) {
      if (row.byte == byte) return &row;
    }
    return static_cast<const marker::MarkerName*>(nullptr);
  });
}
constexpr auto kLeadMarkers = byByte(marker::kLeadMarkerNames);
constexpr auto kSingleMarkers = byByte(marker::kSingleMarkerNames);

// A null result is what lets step fall through to the hex form for unnamed bytes.
const char* singleMarkerName(std::uint8_t byte) {
  const marker::MarkerName* const row = kSingleMarkers[byte];
  return row ? row->name : nullptr;
}

class Dumper {
 public:
  Dumper(const std::uint8_t* begin, const std::uint8_t* end, Position linkBase)
      : at_(begin), end_(end), linkBase_(linkBase) {}

  // Every branch of step advances at_ by at least one byte, so the loop ends. The text is moved
  // out, so each Dumper is run once.
  std::string run() {
    while (at_ < end_) step();
    return std::move(text_);
  }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  void step() {
    const std::uint8_t byte = *at_;
    // Only the CR LF pair is a line break. A lone CR or LF reaches the name lookup and, as the
    // tests expect, is shown in hex.
    if (byte == '\r' && left() >= 2 && at_[1] == '\n') {
      text_ += '\n';
      at_ += 2;
    } else if (byte == ' ') {
      // A blank before a line break or at the end would be invisible in a file.
      const bool trailing = left() == 1 || (at_[1] == '\r' && left() >= 3 && at_[2] == '\n');
      text_ += trailing ? "<sp>" : " ";
      ++at_;
    } else if (byte == '<') {
      // Doubling '<' keeps a literal '<' apart from the start of a marker form.
      text_ += "<<";
      ++at_;
    } else if (byte > 0x20 && byte < 0x7F) {
      text_ += static_cast<char>(byte);
      ++at_;
    } else if (byte == marker::kLead && left() >= 2 && leadMarker()) {
    } else if (byte == marker::kFiller || byte == marker::kFiller05) {
      fillerRun(singleMarkerName(byte), byte);
    } else if (byte == marker::kSetdefRecord && left() >= 2 + marker::kLinkSize) {
      text_ += '<';
      text_ += singleMarkerName(byte);
      text_ += ' ';
      text_ += std::to_string(at_[1]);
      text_ += ' ';
      text_ += link(at_ + 2);
      text_ += '>';
      at_ += 2 + marker::kLinkSize;
    } else if (const char* name =
                   byte != marker::kSetdefRecord ? singleMarkerName(byte) : nullptr) {
      text_ += '<';
      text_ += name;
      text_ += '>';
      ++at_;
    } else {
      hex(byte);
      ++at_;
    }
  }

  bool leadMarker() {
    // step has checked that two bytes remain, so the second byte exists.
    const marker::MarkerName* const row = kLeadMarkers[at_[1]];
    if (!row) return false;
    if (!row->linked) {
      text_ += '<';
      text_ += row->name;
      text_ += '>';
      at_ += 2;
      return true;
    }
    // A linked marker needs its lead, code and link bytes. With fewer bytes left it returns false
    // and its bytes are shown one by one.
    if (left() < marker::kBlockOpenSize) return false;
    text_ += '<';
    text_ += row->name;
    text_ += ' ';
    text_ += link(at_ + 2);
    text_ += '>';
    at_ += marker::kBlockOpenSize;
    // A block close in its whole form absorbs its eight fillers; its CR LF follows as usual.
    if (row->byte == marker::kBlockClose && left() >= marker::kBlockCloseFillerCount) {
      std::size_t fillers = 0;
      while (fillers < marker::kBlockCloseFillerCount && at_[fillers] == marker::kFiller) {
        ++fillers;
      }
      if (fillers == marker::kBlockCloseFillerCount) at_ += fillers;
    }
    return true;
  }

  // A run of one filler byte as <name> or <name*count>.
  void fillerRun(const char* name, std::uint8_t byte) {
    // The run continues only on the same byte, so kFiller and kFiller05 runs stay separate. The
    // count is at least one because the first byte matches.
    std::size_t count = 0;
    while (at_ < end_ && *at_ == byte) {
      ++count;
      ++at_;
    }
    text_ += '<';
    text_ += name;
    if (count > 1) {
      text_ += '*';
      text_ += std::to_string(count);
    }
    text_ += '>';
  }

  // "->+N" relative to the link base, "->?" for a link not filled yet.
  std::string link(const std::uint8_t* at) const {
    const Position value = readLink(at);
    // A zero link is shown as unfilled, so a link to position 0 is never shown as a number. With
    // value 0x12345678 and base 0x12345600 the result is "->+120". A negative offset shows as
    // "->-5".
    if (value == 0) return "->?";
    const long long relative = static_cast<long long>(value) - static_cast<long long>(linkBase_);
    std::string shown = relative < 0 ? "->" : "->+";
    shown += std::to_string(relative);
    return shown;
  }

  void hex(std::uint8_t byte) {
    // "<xHH>" plus its terminator takes six bytes, which fits in eight.
    char digits[8];
    std::snprintf(digits, sizeof digits, "<x%02X>", byte);
    text_ += digits;
  }

  const std::uint8_t* at_;
  const std::uint8_t* const end_;
  const Position linkBase_;
  std::string text_;
};

}  // namespace

std::string dumpBytes(const std::uint8_t* begin, const std::uint8_t* end, Position linkBase) {
  return Dumper(begin, end, linkBase).run();
}

std::string dumpWorkingText(const WorkingBuffer& buffer, Position textStart, Position textEnd) {
  // An empty or reversed range, or an end past the buffer, gives an empty string. Using textStart
  // as the base shows links as offsets inside the text.
  if (textEnd <= textStart || textEnd > buffer.size()) return {};
  return dumpBytes(buffer.at(textStart), buffer.at(textEnd), textStart);
}

}  // namespace qf
