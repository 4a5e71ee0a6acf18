// Parse phase 3: the sweep and its copy rules.
//
// The sweep copies byte by byte, but runs of bytes that need no decision (words that cannot be
// uses, punctuation, line ends) go through one tight loop. A lookup point is a read position that
// does not continue a word: after any byte that is no identifier character, after a dropped
// filler or `##`, after a string literal or a marker, at the start and the end of a value or an
// argument. Only there is a word looked up, so `XY` never uses `X`.
//
// Copy rules: filler 0x05 and `##` are dropped; a string literal is copied whole; a backquote
// and a string-argument quote 0x0B become `"`; a blank is kept only after an identifier
// character or before `+` or `-`; a parameter marker copies its argument; every other byte,
// CR, LF and the filler 0x06 among them, is copied. Markers are handled where they stand.

#include "expansion/expander.h"

#include <cstring>
#include <functional>

#include "core/error_record.h"
#include "defines/messages.h"
#include "defines/name_hash.h"
#include "defines/text_scan.h"
#include "text/byte_scan.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf {

ExpandedText expandDefines(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                           RandomBit* random, SourceNotes* map, Position at) {
  expansion::Expander expander(buffer, text, table, random, map,
                               at == kNoPosition ? text.end + kTextGap : at);
  return expander.run();
}

namespace expansion {
namespace {

constexpr std::size_t kConditionBufferSize = 128 * 1024;
constexpr std::size_t kTemplateBufferSize = 640 * 1024;
constexpr std::size_t kResultBufferSize = 64 * 1024;
// The longest stretch copyRun finds before it copies.
constexpr std::size_t kRunChunk = 4096;

}  // namespace

Expander::Expander(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                   RandomBit* random, SourceNotes* map, Position at)
    : buffer_(buffer),
      base_(buffer.data()),
      textStart_(buffer.data() + text.start),
      textEnd_(buffer.data() + text.end),
      outputStart_(buffer.data() + at),
      outputLimit_(buffer.data() + buffer.size() - 1 - kTextGap),
      table_(table),
      random_(random),
      map_(map),
      in_(buffer.data() + text.start),
      out_(buffer.data() + at),
      outLimit_(buffer.data() + buffer.size() - 1 - kTextGap),
      condition_(kConditionBufferSize),
      template_(kTemplateBufferSize) {
  lookup_.build(table);
  // The fillers 0x06 of block-close lines (eight a line) have no case of their own either: they
  // are copied as they are, and a name may start right behind one.
  for (int byte = 0; byte < 0x100; ++byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (isIdentifierChar(value)) {
      runClass_[value] = lookup_.mayStartName(value) ? kRunNameStart : kRunCopied;
    } else if (value == ' ') {
      runClass_[value] = kRunBlank;
    } else if (value < 0x80 && (value > marker::kSetdefRecord || value == marker::kFiller) &&
               value != marker::kStringArgumentQuote && value != '!' && value != '"' &&
               value != '#' && value != '`' && !lookup_.mayStartName(value)) {
      runClass_[value] = kRunCopied;
    } else {
      runClass_[value] = kRunStop;
    }
    copiedAsIs_[value] = runClass_[value] == kRunCopied;
  }
  targets_.reserve(4);
  result_.reserve(kResultBufferSize);
}

ExpandedText Expander::run() {
  if (outputStart_ >= outputLimit_) fail(kMessageTextOutgrowsBuffer, textEnd_, textEnd_);
  if (map_) map_->beginText2(positionOf(outputStart_));
  noteRun();
  sweep();
  // The bytes behind text 2 may be old ones (see expandDefines): its NUL and gap are written.
  std::memset(out_, 0, kTextGap);
  if (map_) map_->endText2(positionOf(out_));
  return ExpandedText{positionOf(outputStart_), positionOf(out_)};
}

void Expander::sweep() {
  for (;;) {
    copyRun();
    const std::uint8_t byte = *in_;
    if (isIdentifierChar(byte)) {
      // A lookup point at a byte that starts a name (copyRun stops only there).
      if (!tryUse()) lookupPoint_ = false;  // copyRun copies the word
      continue;
    }
    switch (byte) {
      case 0:
        if (endOfText()) return;
        break;
      case marker::kLead:
        leadMarker();
        break;
      case marker::kValueTerminator:
        valueEnd();
        break;
      case marker::kArgumentEnd:
        argumentEnd();
        break;
      case marker::kFiller05:
        ++in_;
        lookupPoint_ = true;
        break;
      case marker::kSetdefRecord:
        setdef();
        break;
      case marker::kStringArgumentQuote:
        put('"');
        ++in_;
        lookupPoint_ = true;
        break;
      case '"':
        copyString();
        break;
      case '#':
        if (in_[1] == '#') {
          in_ += 2;
          lookupPoint_ = true;
        } else {
          copyByte();
        }
        break;
      case ' ':
        space();
        break;
      case '!':
        if (lookupPoint_ && in_[1] == '@' && in_[2] == '@' && in_[3] == 's') {
          formatStart();
        } else if (lookupPoint_ && in_[1] == '@' && in_[2] == '@' && in_[3] == 'e' &&
                   formatState_ == FormatState::kCollecting && target_ == Target::kTemplate) {
          formatEnd();
        } else {
          copyByte();
        }
        break;
      default:
        if (byte >= marker::kParameterBase) {
          highByte();
        } else if (lookupPoint_ && lookup_.mayStartName(byte) && tryUse()) {
          // A name that begins with a byte like `[` or a backquote (from angle brackets).
        } else if (byte == '`') {
          put('"');
          ++in_;
          lookupPoint_ = true;
        } else {
          copyByte();
        }
        break;
    }
  }
}

// Copies words that are no uses and plain bytes, up to the first byte that needs a decision:
// finds a stretch of them (at most kRunChunk bytes and the rest of a word), makes room, and
// copies it in one piece.
void Expander::copyRun() {
  for (;;) {
    const std::uint8_t* const begin = in_;
    const std::uint8_t* const stop = begin + kRunChunk;
    const std::uint8_t* at = begin;
    // A word that the sweep has already looked up (or that continues one) is copied whole.
    if (!lookupPoint_) {
      while (isIdentifierChar(*at)) ++at;
    }
    // Plain bytes and the characters of words go as they are, four at a time while the chunk
    // lasts. Behind a plain byte or a kept blank every word start is a lookup point: one whose
    // first two bytes a name may start with ends the stretch; the same letter inside a word
    // goes on with it.
    const auto& copied = copiedAsIs_;
    const std::uint8_t* const lastFour = stop - 4;  // the chunk holds at least that much
    while (at < stop) {
      while (at <= lastFour && (copied[at[0]] & copied[at[1]] & copied[at[2]] & copied[at[3]])) {
        at += 4;
      }
      while (at < stop && copied[*at]) ++at;
      if (at == stop) break;
      const std::uint8_t runClass = runClass_[*at];
      if (runClass == kRunNameStart &&
          ((at > begin && isIdentifierChar(at[-1])) || !lookup_.mayStartWith(at[0], at[1]))) {
        // Inside a word, or at a word no name begins like: it goes on with the stretch.
        ++at;
      } else if (runClass == kRunBlank && at > begin &&
                 (isIdentifierChar(at[-1]) || at[1] == '+' || at[1] == '-')) {
        // A blank inside the stretch is one that space() would keep: the byte before it is
        // copied as it is, so it is the output's last byte then.
        ++at;
      } else {
        break;
      }
    }
    const auto length = static_cast<std::size_t>(at - begin);
    if (length == 0) return;
    ensureRoom(length);
    std::memcpy(out_, begin, length);
    out_ += length;
    in_ += length;
    lookupPoint_ = !isIdentifierChar(at[-1]);
    if (at < stop) return;
  }
}

void Expander::copyByte() {
  put(*in_++);
  lookupPoint_ = true;
}

// A string literal is copied whole, a backslash with the byte after it; no lookup inside.
void Expander::copyString() {
  const std::uint8_t* at = in_ + 1;
  // In text 1 (no jump lies there) the plain bytes are passed over sixteen at a time where the
  // processor compares that many at once.
  const bool inBlocks = kVectorUnit && inText1(at);
  for (;;) {
    if (inBlocks) at = findFirstOf(at, textEnd_, '"', '\\', '\0');
    const std::uint8_t byte = *at;
    if (byte == '"') break;
    if (byte == 0 || at == jumpAt_) fail(kMessageStringUnclosedInExpansion, in_, in_ + 1);
    if (byte == '\\' && at[1] != 0 && at + 1 != jumpAt_) {
      at += 2;
    } else {
      ++at;
    }
  }
  const std::size_t length = static_cast<std::size_t>(at + 1 - in_);
  if (owner_ == kNoOwner) {
    putBytes(in_, length);
  } else {
    copyStringOfValue(in_, in_ + length, owner_, 0);
  }
  in_ += length;
  lookupPoint_ = true;
}

// A string literal of a value: a run of fillers 0x05 ended by a parameter marker is a text
// macro's `$NAME$` (phase 2 marks them only there; a byte from 0x80 in the source follows no
// filler), and the argument's text goes in as it is, plain textual substitution with no define
// expanded: quotes in it stay quotes, so an argument `"x"` is pasted with its quotes.
void Expander::copyStringOfValue(const std::uint8_t* from, const std::uint8_t* to,
                                 std::int32_t owner, int depth) {
  const std::uint8_t* run = from;
  for (const std::uint8_t* at = from; at < to;) {
    if (*at != marker::kFiller05) {
      ++at;
      continue;
    }
    const std::uint8_t* end = at;
    while (end < to && *end == marker::kFiller05) ++end;
    if (end == to || *end < marker::kParameterBase) {
      at = end;
      continue;
    }
    putBytes(run, static_cast<std::size_t>(at - run));
    putArgumentText(*end - marker::kParameterBase, owner, depth);
    at = end + 1;
    run = at;
  }
  putBytes(run, static_cast<std::size_t>(to - run));
}

// The text of argument `number` of frame `owner`, for a string: its string-argument quotes,
// fillers and `##` dropped, a parameter of the frame it lies in replaced the same way.
void Expander::putArgumentText(std::uint32_t number, std::int32_t owner, int depth) {
  const Frame& frame = stack_.frame(static_cast<std::size_t>(owner));
  if (number >= frame.argumentCount || depth > 64) fail(kMessageSyntaxError, in_, in_ + 1);
  const Argument argument = stack_.argument(frame, number);
  for (const std::uint8_t* at = argument.start; at < argument.end; ++at) {
    const std::uint8_t byte = *at;
    if (byte == marker::kStringArgumentQuote || byte == marker::kFiller05) continue;
    if (byte == '#' && at[1] == '#' && at + 1 < argument.end) {
      ++at;  // `##` joins words here as everywhere (`$NAME$Vector` in a nested call)
    } else if (byte == marker::kLead && at[1] == marker::kProtectedComment) {
      putBytes("//", 2);
      ++at;
    } else if (byte >= marker::kParameterBase && argument.owner != kNoOwner) {
      putArgumentText(byte - marker::kParameterBase, argument.owner, depth + 1);
    } else {
      put(byte);
    }
  }
}

// A blank stays after an identifier character, or before `+` or `-` (so `- -` never becomes
// `--`); otherwise it is dropped.
void Expander::space() {
  const std::uint8_t next = in_[1];
  if (isIdentifierChar(out_[-1]) || next == '+' || next == '-') put(' ');
  ++in_;
  lookupPoint_ = true;
}

void Expander::leadMarker() {
  switch (in_[1]) {
    case marker::kBlockOpen:
      copyBlockOpen();
      return;
    case marker::kBlockClose:
      copyBlockClose();
      return;
    case marker::kSingleLineDefine:
      skipSingleLineDefinition();
      return;
    case marker::kMultiLineDefine:
      skipDefineBlock();
      return;
    case marker::kUndef:
      undef();
      return;
    case marker::kConditional:
      conditional();
      return;
    case marker::kSkip:
      skipBranch();
      return;
    case marker::kConditionEnd:
      conditionEnd();
      return;
    case marker::kError:
      fail(kMessageUserDefinedError, in_, lineEndOf(in_));
    case marker::kJump:
      jump();
      return;
    case marker::kOptionalUse:
      optionalUse();
      return;
    case marker::kCounter: {
      char digits[16];
      const int length = std::snprintf(digits, sizeof digits, "%u", counter_++);
      putBytes(digits, static_cast<std::size_t>(length));
      break;
    }
    case marker::kRandomBit:
      put(static_cast<std::uint8_t>('0' + (random_ ? random_->next() & 1 : 0)));
      break;
    default:
      // The function-name marker (phase 4 replaces it), the region marker, and any other pair
      // are copied as they are.
      putBytes(in_, 2);
      break;
  }
  in_ += 2;
  lookupPoint_ = true;
}

// Copies the two bytes of the block marker at in_ with a zero link; returns the copy.
std::uint8_t* Expander::putMarkerWithoutLink() {
  ensureRoom(marker::kBlockOpenSize);
  std::uint8_t* const copy = out_;
  std::memcpy(copy, in_, 2);
  std::memset(copy + 2, 0, marker::kLinkSize);
  out_ += marker::kBlockOpenSize;
  return copy;
}

// A block-open marker is copied with a zero link; the output position of the copy goes into the
// link of its close marker in the input, so that copying the close marker can fill the copy's
// link. Only links that point where such markers are taken: a block cut apart by a define's
// arguments or value leaves the copy's link zero and never writes anywhere else.
void Expander::copyBlockOpen() {
  std::uint8_t* const copy = putMarkerWithoutLink();
  if (target_ == Target::kText2 && inText1(in_)) {
    const Position close = readLink(in_ + 2);
    std::uint8_t* const closeAt = base_ + close;
    if (inText1(closeAt) && closeAt + marker::kBlockCloseSize <= textEnd_ &&
        closeAt[0] == marker::kLead && closeAt[1] == marker::kBlockClose) {
      writeLink(closeAt + 2, positionOf(copy));
    }
  }
  in_ += marker::kBlockOpenSize;
  lookupPoint_ = true;
}

void Expander::copyBlockClose() {
  std::uint8_t* const copy = putMarkerWithoutLink();
  if (target_ == Target::kText2 && inText1(in_)) {
    const Position open = readLink(in_ + 2);
    if (open >= positionOf(outputStart_) && open + marker::kBlockOpenSize <= positionOf(copy)) {
      std::uint8_t* const openCopy = base_ + open;
      if (openCopy[0] == marker::kLead && openCopy[1] == marker::kBlockOpen &&
          readLink(openCopy + 2) == 0) {
        writeLink(openCopy + 2, positionOf(copy));
      }
    }
  }
  in_ += marker::kBlockOpenSize;
  lookupPoint_ = true;
}

// `runtextmacro optional NAME(…)`: with a define NAME known here the marker goes and NAME is read
// as a use; without one the call leaves nothing, its arguments unread, up to the end of its line
// (or of the value or argument it stands in). A protected-comment pair inside an argument is
// passed over as part of the call.
void Expander::optionalUse() {
  in_ += 2;
  lookupPoint_ = true;
  std::uint8_t* const name = in_;
  std::uint32_t wordLength = 0;
  std::uint32_t wordHash = kNameHashSeed;
  for (std::uint8_t byte = name[0]; isIdentifierChar(byte); byte = name[++wordLength]) {
    wordHash = hashStep(wordHash, byte);
  }
  if (wordLength > 0 &&
      lookup_.findUse(name, wordLength, wordHash, scopePosition(name)) != kNoRecord) {
    return;
  }
  for (;;) {
    const std::uint8_t byte = *in_;
    if (byte == 0 || byte == '\r' || byte == '\n' || byte == marker::kValueTerminator ||
        byte == marker::kArgumentEnd) {
      return;
    }
    if (byte == marker::kLead && in_[1] != marker::kProtectedComment) return;
    in_ += byte == marker::kLead ? 2 : 1;
  }
}

// A byte from 0x80: a parameter marker in a value, else (inside a format result) a byte copied.
void Expander::highByte() {
  if (owner_ != kNoOwner) {
    parameter();
  } else {
    copyByte();
  }
}

// The NUL that ends text 1: the sweep is done, unless something is still open.
bool Expander::endOfText() {
  if (formatState_ == FormatState::kCollecting) {
    fail(kMessageFormatBlockWithoutEnd, formatStartAt_, formatStartAt_ + 4);
  }
  if (target_ == Target::kCondition) failIncorrectInstruction(conditionHeader_);
  if (in_ != textEnd_ || !stack_.empty()) fail(kMessageSyntaxError, in_, in_);
  return true;
}

void Expander::put(std::uint8_t byte) {
  ensureRoom(1);
  *out_++ = byte;
}

void Expander::putBytes(const void* bytes, std::size_t length) {
  ensureRoom(length);
  std::memcpy(out_, bytes, length);
  out_ += length;
}

// Text 2 may not pass the working buffer's end; a scratch buffer doubles.
void Expander::growOutput(std::size_t bytes) {
  if (target_ == Target::kText2) {
    fail(kMessageTextOutgrowsBuffer, in_, in_);
  }
  ZeroedArea& scratch = target_ == Target::kCondition ? condition_ : template_;
  const std::size_t offset = static_cast<std::size_t>(out_ - scratch.data());
  std::size_t size = scratch.size();
  while (size - offset < bytes + 1) size *= 2;
  scratch.grow(size);
  out_ = scratch.data() + offset;
  outLimit_ = scratch.data() + scratch.size();
}

std::uint8_t* Expander::targetBegin(Target target) {
  switch (target) {
    case Target::kCondition:
      return condition_.data() + 1;
    case Target::kTemplate:
      return template_.data() + 1;
    case Target::kText2:
      break;
  }
  return outputStart_;
}

void Expander::switchTarget(Target target) {
  targets_.push_back(SavedTarget{target_, static_cast<std::size_t>(out_ - targetBegin(target_))});
  target_ = target;
  out_ = targetBegin(target);
  outLimit_ = target == Target::kCondition  ? condition_.data() + condition_.size()
              : target == Target::kTemplate ? template_.data() + template_.size()
                                            : outputLimit_;
}

void Expander::restoreTarget() {
  const SavedTarget saved = targets_.back();
  targets_.pop_back();
  target_ = saved.target;
  out_ = targetBegin(saved.target) + saved.offset;
  outLimit_ = target_ == Target::kCondition  ? condition_.data() + condition_.size()
              : target_ == Target::kTemplate ? template_.data() + template_.size()
                                             : outputLimit_;
}

// Reading goes on at in_, away from where it was: the source map learns where text 2 now comes
// from, and from which expansion.
void Expander::noteRun() {
  if (!map_ || target_ != Target::kText2) return;
  const Position from = inText1(in_) ? positionOf(in_) : kNoPosition;
  Position use = kNoPosition;
  Position name = kNoPosition;
  if (owner_ != kNoOwner) {
    const std::uint8_t* const useAt = stack_.outermost().use;
    const std::uint8_t* const nameAt = table_[stack_.frame(owner_).record].name;
    if (useAt && inText1(useAt)) use = positionOf(useAt);
    if (inText1(nameAt)) name = positionOf(nameAt);
  } else if (from == kNoPosition && formatState_ == FormatState::kReadingResult &&
             inText1(formatStartAt_)) {
    use = positionOf(formatStartAt_);  // a format block's result: its `!@@s` is the nearest place
  }
  map_->noteRun(positionOf(out_), from, use, name);
}

bool Expander::inBuffer(const std::uint8_t* at) const {
  const std::less<const std::uint8_t*> before;
  return !before(at, base_) && before(at, base_ + buffer_.size());
}

bool Expander::inText1(const std::uint8_t* at) const {
  const std::less<const std::uint8_t*> before;
  return !before(at, textStart_) && !before(textEnd_, at);
}

// The end of the line at `at`: its CR, or the end of the text, passing over linked units.
std::uint8_t* Expander::lineEndOf(std::uint8_t* at) const {
  for (;;) {
    if ((at[0] == '\r' && at[1] == '\n') || at[0] == 0) return at;
    at = scan::stepOver(at);
  }
}

void Expander::fail(const char* message, const std::uint8_t* start, const std::uint8_t* end) {
  stack_.restoreArguments(0, 0);
  ErrorRecord record;
  record.entries[0].message = message;
  if (owner_ != kNoOwner && inText1(start)) {
    // In a define's value: the report names the use that led there, and the define.
    const std::uint8_t* const use = stack_.outermost().use;
    const std::uint8_t* const name = table_[stack_.frame(owner_).record].name;
    if (use && inText1(use) && inText1(name)) {
      record.entries[0].expansionUse = positionOf(use);
      record.entries[0].expansionName = positionOf(name);
    }
  }
  record.displayStart = positionOf(textStart_);
  if (!inText1(start) || !inText1(end)) {
    // Outside text 1: in a format result, show its `!@@s`; else (a predefined value) the
    // innermost use in text 1 that led there.
    const std::uint8_t* place = textEnd_;
    for (std::size_t i = stack_.depth(); i-- > 0;) {
      if (inText1(stack_.frame(i).resume)) {
        place = stack_.frame(i).resume;
        break;
      }
    }
    start = place;
    end = place;
    if (formatState_ != FormatState::kIdle && inText1(formatStartAt_)) {
      start = formatStartAt_;
      end = formatStartAt_ + 4;
    }
  }
  record.entries[0].start = positionOf(start);
  record.entries[0].end = positionOf(end);
  throw CriticalError(record);
}

}  // namespace expansion
}  // namespace qf
