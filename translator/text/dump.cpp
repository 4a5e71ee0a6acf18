#include "text/dump.h"

#include <cstdio>

#include "text/markers.h"

namespace qf {
namespace {

// Two-byte markers: the byte after marker::kLead, the name shown, whether a link follows.
struct LeadMarkerName {
  std::uint8_t letter;
  const char* name;
  bool linked;
};

// One row per two-byte marker of markers.h; keep both in step.
constexpr LeadMarkerName kLeadMarkerNames[] = {
    {marker::kBlockOpen, "block-open", true},
    {marker::kBlockClose, "block-close", true},
    {marker::kJump, "jump", true},
    {marker::kConditionEnd, "condition-end", false},
    {marker::kConditional, "conditional", false},
    {marker::kSkip, "skip", false},
    {marker::kError, "error", false},
    {marker::kRegion, "region", false},
    {marker::kSingleLineDefine, "single-line-define", false},
    {marker::kMultiLineDefine, "multi-line-define", false},
    {marker::kUndef, "undef", false},
    {marker::kCounter, "counter", false},
    {marker::kRandomBit, "random-bit", false},
    {marker::kFunctionName, "function-name", false},
    {marker::kThen, "then", false},
    {marker::kCloseParen, "close-paren", false},
    {marker::kLoopEnd, "loop-end", false},
    {marker::kEndGlobals, "end-globals", false},
    {marker::kIncrement, "increment", false},
    {marker::kDecrement, "decrement", false},
    {marker::kEndOfFile, "end-of-file", false},
    {marker::kJoinedLine, "joined-line", false},
    {marker::kProtectedComment, "protected-comment", false},
};

// Single-byte markers other than the two fillers and the setdef record, which have forms of
// their own.
const char* singleMarkerName(std::uint8_t byte) {
  switch (byte) {
    case marker::kNameTerminator:
      return "name-end";
    case marker::kValueTerminator:
      return "value-end";
    case marker::kArgumentEnd:
      return "argument-end";
    case marker::kEnumItemEnd:
      return "enum-item-end";
    case marker::kStringArgumentQuote:
      return "string-quote";
    case marker::kContinuationDeclarator:
      return "continuation-declarator";
    case marker::kDeclaratorSeparator:
      return "declarator-separator";
    case marker::kHeaderLineEndWithParameters:
      return "header-end-params";
    case marker::kHeaderLineEndNoParameters:
      return "header-end";
    case marker::kHeaderTakes:
      return "header-takes";
    case marker::kHeaderComma:
      return "header-comma";
    default:
      return nullptr;
  }
}

class Dumper {
 public:
  Dumper(const std::uint8_t* begin, const std::uint8_t* end, Position linkBase)
      : at_(begin), end_(end), linkBase_(linkBase) {}

  std::string run() {
    while (at_ < end_) step();
    return std::move(text_);
  }

 private:
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  void step() {
    const std::uint8_t byte = *at_;
    if (byte == '\r' && left() >= 2 && at_[1] == '\n') {
      text_ += '\n';
      at_ += 2;
    } else if (byte == ' ') {
      // A blank before a line break or at the end would be invisible in a file.
      const bool trailing = left() == 1 || (at_[1] == '\r' && left() >= 3 && at_[2] == '\n');
      text_ += trailing ? "<sp>" : " ";
      ++at_;
    } else if (byte == '<') {
      text_ += "<<";
      ++at_;
    } else if (byte > 0x20 && byte < 0x7F) {
      text_ += static_cast<char>(byte);
      ++at_;
    } else if (byte == marker::kLead && left() >= 2 && leadMarker()) {
    } else if (byte == marker::kFiller || byte == marker::kFiller05) {
      fillerRun(byte == marker::kFiller ? "filler" : "filler-05", byte);
    } else if (byte == marker::kSetdefRecord && left() >= 2 + marker::kLinkSize) {
      text_ += "<setdef ";
      text_ += std::to_string(at_[1]);
      text_ += ' ';
      text_ += link(at_ + 2);
      text_ += '>';
      at_ += 2 + marker::kLinkSize;
    } else if (const char* name = singleMarkerName(byte)) {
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
    for (const LeadMarkerName& marker : kLeadMarkerNames) {
      if (marker.letter != at_[1]) continue;
      if (!marker.linked) {
        text_ += '<';
        text_ += marker.name;
        text_ += '>';
        at_ += 2;
        return true;
      }
      if (left() < marker::kBlockOpenSize) return false;
      text_ += '<';
      text_ += marker.name;
      text_ += ' ';
      text_ += link(at_ + 2);
      text_ += '>';
      at_ += marker::kBlockOpenSize;
      // A block close in its whole form absorbs its eight fillers; its CR LF follows as usual.
      if (marker.letter == marker::kBlockClose && left() >= marker::kBlockCloseFillerCount) {
        std::size_t fillers = 0;
        while (fillers < marker::kBlockCloseFillerCount && at_[fillers] == marker::kFiller) {
          ++fillers;
        }
        if (fillers == marker::kBlockCloseFillerCount) at_ += fillers;
      }
      return true;
    }
    return false;
  }

  // A run of one filler byte as <name> or <name*count>.
  void fillerRun(const char* name, std::uint8_t byte) {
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
    if (value == 0) return "->?";
    const long long relative = static_cast<long long>(value) - static_cast<long long>(linkBase_);
    std::string shown = relative < 0 ? "->" : "->+";
    shown += std::to_string(relative);
    return shown;
  }

  void hex(std::uint8_t byte) {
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
  if (textEnd <= textStart || textEnd > buffer.size()) return {};
  return dumpBytes(buffer.at(textStart), buffer.at(textEnd), textStart);
}

Position workingTextEnd(const WorkingBuffer& buffer, Position textStart) {
  const std::uint8_t* const limit = buffer.data() + buffer.size();
  const std::uint8_t* at = buffer.at(textStart);
  while (at < limit && *at != 0) {
    const std::size_t left = static_cast<std::size_t>(limit - at);
    if (at[0] == marker::kLead && left >= marker::kBlockOpenSize &&
        (at[1] == marker::kBlockOpen || at[1] == marker::kBlockClose || at[1] == marker::kJump)) {
      at += marker::kBlockOpenSize;
    } else if (at[0] == marker::kSetdefRecord && left >= 2 + marker::kLinkSize) {
      at += 2 + marker::kLinkSize;
    } else if (at[0] == marker::kNameTerminator && left >= 4 && at[1] == 0 &&
               at[2] == marker::kNameTerminator && at[3] == marker::kValueTerminator) {
      at += 4;
    } else {
      ++at;
    }
  }
  if (at > limit) at = limit;
  return static_cast<Position>(at - buffer.data());
}

}  // namespace qf
