// Parse phase 2: the line sweep over text 1.
//
// At every line start, and right after every block marker, the sweep tests for the keywords that
// begin a construct of this phase (define, enum, undef, setdef, scope, library, library_once,
// endscope, endlibrary); any other line is passed over to its line end or to its next block
// marker. Where phase 1 listed the lines that can begin with a keyword, only those are tested
// (text/keyword_lines.h). The constructs overwrite bytes of the text in place and enter records
// into the define table; nothing is copied. Scope and library blocks are numbered in the order of
// their headers, so that a private define is visible only inside the block it stands in. At the end
// the table is sorted, indexed and checked (define_table.cpp).

#include "defines/define_sweep.h"

#include <cstring>

#include "core/error_record.h"
#include "defines/messages.h"
#include "defines/text_scan.h"
#include "text/byte_scan.h"
#include "text/keyword_lines.h"

namespace qf {

MarkedText buildDefineTable(WorkingBuffer& buffer, Position textStart, Position textEnd,
                            const PredefinedSettings& settings, Clock* clock, DefineTable& table,
                            const KeywordLines* lines) {
  const LocalTime now = clock ? clock->now() : LocalTime{};
  addPredefinedDefines(table, now, settings);
  defines::DefineSweep sweep(buffer, textStart, textEnd, table);
  if (lines && lines->complete) {
    sweep.runOnLines(lines->starts);
  } else {
    sweep.run();
  }
  table.finish(buffer, textStart);
  return MarkedText{textStart, sweep.end()};
}

namespace defines {
namespace {

// The bytes passOver stops at: the end of the text, a line end, a string, and the first bytes of
// markers and linked units.
constexpr ByteSet kStopsPassOver = {
    '\0', '\r', '"', marker::kLead, marker::kValueTerminator, marker::kSetdefRecord};

}  // namespace

DefineSweep::DefineSweep(WorkingBuffer& buffer, Position textStart, Position textEnd,
                         DefineTable& table)
    : buffer_(buffer),
      base_(buffer.data()),
      textStart_(buffer.data() + textStart),
      end_(buffer.data() + textEnd),
      table_(table) {
  openScopes_.reserve(64);
}

void DefineSweep::run() {
  std::uint8_t* at = textStart_;
  while (at < end_) at = lineStart(at);
  endOfText();
}

// Phase 1 listed the lines that may start with a keyword; the bytes between are passed over
// without a look. A handler's result is where the sweep has got to: listed lines before it lie
// inside the construct and are not tested. The close line of a scope block, where the header's
// handler wrote the closing keyword, is tested when the sweep reaches it, as run() would.
void DefineSweep::runOnLines(const std::vector<Position>& starts) {
  fromList_ = true;
  std::uint8_t* at = textStart_;  // everything before it has been swept
  const auto test = [&](Position line) {
    std::uint8_t* const start = base_ + line;
    if (start < at || start >= end_) return;
    std::uint8_t* const next = keywordLine(start);
    at = next ? next : start + 1;
  };
  const auto testClosesBefore = [&](Position limit) {
    while (!scopeCloses_.empty() && scopeCloses_.back() < limit) {
      const Position close = scopeCloses_.back();
      scopeCloses_.pop_back();
      test(close);
    }
  };
  for (const Position line : starts) {
    testClosesBefore(line);
    test(line);
  }
  testClosesBefore(kNoPosition);
  endOfText();
}

const std::uint8_t* DefineSweep::firstUnlistedLine(const std::vector<Position>& starts) {
  auto listed = starts.begin();
  for (std::uint8_t* at = textStart_; at < end_; at = passOver(at)) {
    if (!kKeywordLineLetters[*at]) continue;
    const Position line = positionOf(at);
    while (listed != starts.end() && *listed < line) ++listed;
    if (listed == starts.end() || *listed != line) return at;
  }
  return nullptr;
}

std::uint8_t* DefineSweep::lineStart(std::uint8_t* at) {
  if (std::uint8_t* const next = keywordLine(at)) return next;
  return passOver(at);
}

// The keyword tests, in the order of the first byte. Each handler returns where the sweep goes
// on: a line start, or the byte after a block marker.
std::uint8_t* DefineSweep::keywordLine(std::uint8_t* at) {
  switch (*at) {
    case 'd':
      if (startsWith(at, "define") && (at[6] == ' ' || at[6] == '<' || isCrLf(at + 6) ||
                                       isBlockOpen(at + 6) || at + 6 == end_)) {
        return defineLine(at);
      }
      break;
    case 'e':
      if (startsWith(at, "enum") && (at[4] == '(' || at[4] == ' ' || isCrLf(at + 4) ||
                                     isBlockOpen(at + 4) || at + 4 == end_)) {
        return enumLine(at);
      }
      if (startsWith(at, "endscope") && at[8] <= ' ') return scopeEnd(at, 8);
      if (startsWith(at, "endlibrary") && at[10] <= ' ') return scopeEnd(at, 10);
      break;
    case 'u':
      if (startsWith(at, "undef") && (at[5] == ' ' || at[5] == '<')) return undefLine(at);
      break;
    case 's':
      if (startsWith(at, "setdef") && (at[6] == ' ' || at[6] == '<')) return setdefLine(at);
      if (startsWith(at, "scope") && at[5] <= ' ') return scopeHeader(at, 5, false);
      break;
    case 'l':
      if (startsWith(at, "library_once") && at[12] <= ' ') return scopeHeader(at, 12, true);
      if (startsWith(at, "library") && at[7] <= ' ') return scopeHeader(at, 7, true);
      break;
    default:
      break;
  }
  return nullptr;
}

// To the next line start, or to the byte after the next block marker. Bytes that need no decision
// are passed over sixteen at a time while the working buffer lasts; kStopsPassOver lists the
// others. A plain line costs a couple of block compares instead of a branch per byte.
std::uint8_t* DefineSweep::passOver(std::uint8_t* at) {
  const std::uint8_t* const blocksEnd = buffer_.data() + buffer_.size() - 16;
  for (;;) {
    while (!kStopsPassOver[*at]) {
      if (at > blocksEnd) {
        ++at;
        continue;
      }
      const std::uint32_t plain =
          bytesBeforeAny(at, std::uint8_t{'\0'}, std::uint8_t{'\r'}, std::uint8_t{'"'},
                         marker::kLead, marker::kValueTerminator, marker::kSetdefRecord);
      at += plain;
      if (plain < 16) break;
    }
    const std::uint8_t byte = *at;
    if (byte == '\r' && at[1] == '\n') return at + 2;
    if (at >= end_) return end_;
    if (byte == '"') {
      at = scan::skipString(at);
    } else if (byte == marker::kLead) {
      const std::uint8_t kind = at[1];
      if (kind == marker::kBlockOpen || kind == marker::kBlockClose) {
        return at + marker::kBlockOpenSize;
      }
      at += kind == marker::kJump ? marker::kJumpSize : marker::kLeadMarkerSize;
    } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
      at += unit;
    } else {
      ++at;
    }
  }
}

std::uint8_t* DefineSweep::lineEndOf(std::uint8_t* at) const {
  for (;;) {
    const std::uint8_t byte = *at;
    if ((byte == '\r' && at[1] == '\n') || at >= end_ || isBlockOpen(at)) return at;
    if (byte == '"') {
      at = scan::skipString(at);
      if (at > end_) return end_;
    } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
      at += unit;
    } else {
      ++at;
    }
  }
}

// `scope`, `library`, `library_once`: a new scope number whose body starts at the end of the
// header line. A header that ends with a block-open marker becomes a plain header line, and the
// matching brace the line `endscope` or `endlibrary`, so the block closes like a keyword block.
std::uint8_t* DefineSweep::scopeHeader(std::uint8_t* keyword, std::size_t length, bool library) {
  std::uint8_t* const headerEnd = lineEndOf(keyword + length);
  std::uint8_t* next = isCrLf(headerEnd) ? headerEnd + 2 : headerEnd;
  if (isBlockOpen(headerEnd)) {
    std::uint8_t* const close = closeOf(headerEnd);
    std::memset(headerEnd, marker::kFiller05, 4);
    headerEnd[4] = '\r';
    headerEnd[5] = '\n';
    const char* const word = library ? "endlibrary" : "endscope";
    const std::size_t wordLength = std::strlen(word);
    std::memcpy(close, word, wordLength);
    std::memset(close + wordLength, marker::kFiller, marker::kBlockCloseSize - 2 - wordLength);
    next = headerEnd + marker::kBlockOpenSize;
    if (fromList_) scopeCloses_.push_back(positionOf(close));
  }
  const std::int32_t number = table_.openScope(positionOf(headerEnd));
  openScopes_.push_back(OpenScope{number, currentScope_, keyword, headerEnd});
  currentScope_ = number;
  return next;
}

// `endscope`, `endlibrary`: the innermost open block ends at the keyword. The two keywords are
// not matched against the header's kind.
std::uint8_t* DefineSweep::scopeEnd(std::uint8_t* keyword, std::size_t length) {
  if (openScopes_.empty()) fail(kMessageExcessiveEndScope, keyword, lineEndOf(keyword));
  const OpenScope scope = openScopes_.back();
  openScopes_.pop_back();
  table_.closeScope(scope.number, positionOf(keyword));
  currentScope_ = scope.enclosing;
  return passOver(keyword + length);
}

// `undef NAME` and `undef<NAME>`: the undef marker over `un`, a name terminator after the name.
// Phase 3 takes the define away when it reaches the line.
std::uint8_t* DefineSweep::undefLine(std::uint8_t* keyword) {
  mark(keyword, marker::kUndef);
  std::uint8_t* const name = keyword + 6;
  if (keyword[5] == '<') {
    std::uint8_t* close = name;
    while (*close != '>') {
      if (atLineEnd(close) || *close == marker::kLead) fail(kMessageSyntaxError, close, close + 1);
      ++close;
    }
    *close = marker::kNameTerminator;
    return passOver(close + 1);
  }
  std::uint8_t* const lineEnd = lineEndOf(name);
  if (isBlockOpen(lineEnd)) fail(kMessageSyntaxError, lineEnd + 2, lineEnd + 3);
  return terminateAtLineEnd(lineEnd, marker::kNameTerminator);
}

void DefineSweep::endOfText() {
  if (openScopes_.empty()) return;
  const OpenScope& innermost = openScopes_.back();
  fail(kMessageMissingEndScope, innermost.header, innermost.headerEnd);
}

std::uint8_t* DefineSweep::closeOf(std::uint8_t* open) const {
  const Position link = readLink(open + 2);
  if (link < positionOf(textStart_) || link + marker::kBlockCloseSize > positionOf(end_) ||
      base_[link] != marker::kLead || base_[link + 1] != marker::kBlockClose) {
    // Phase 1 links every block; a broken link would make the sweep write anywhere.
    fail(kMessageUnclosedBlock, open + 2, open + 3);
  }
  return base_ + link;
}

std::uint8_t* DefineSweep::terminateLine(std::uint8_t* at, std::uint8_t first,
                                         std::uint8_t second) {
  if (at == end_) {
    if (positionOf(end_) + 2 + kTextGap >= buffer_.size()) fail(kMessageTextOutgrowsBuffer, at, at);
    end_ = at + 2;
  }
  at[0] = first;
  at[1] = second;
  return at + 2;
}

std::uint8_t* DefineSweep::terminateAtLineEnd(std::uint8_t* at, std::uint8_t byte) {
  if (at == end_) {
    if (positionOf(end_) + 1 + kTextGap >= buffer_.size()) fail(kMessageTextOutgrowsBuffer, at, at);
    *at = byte;
    end_ = at + 1;
    return end_;
  }
  *at = byte;
  return at + 2;
}

void DefineSweep::fail(const char* message, const std::uint8_t* start,
                       const std::uint8_t* end) const {
  ErrorRecord record;
  record.entries[0].message = message;
  record.entries[0].start = positionOf(start);
  record.entries[0].end = positionOf(end);
  record.displayStart = positionOf(textStart_);
  throw CriticalError(record);
}

}  // namespace defines
}  // namespace qf
