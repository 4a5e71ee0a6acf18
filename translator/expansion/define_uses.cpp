// Uses of defines: lookup, choosing the form, reading the arguments, and the frames.
//
// A use never copies its value or its arguments. Each argument is delimited in the text where it
// stands by writing the argument end byte 0x04 over its terminator (`,`, `)`, `>` or the closing
// string-argument quote) and remembering the byte; the byte goes back when the value ends, when
// the define turns out to have no value, and before any error is reported.
//
// Re-entered text is read again while its earlier readings still hold their end bytes, so a
// define that reaches itself through its arguments meets the same argument lists once per frame.
// Once a scan meets such a byte, the restores are indexed by terminator and by argument start:
// seeing through an end byte and finding an argument end that an active reading already found
// then cost the same whatever the length of the argument or the depth of the frames.

#include <cstdio>
#include <unordered_map>

#include "defines/messages.h"
#include "defines/name_hash.h"
#include "defines/text_scan.h"
#include "expansion/expander.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf::expansion {
namespace {

// Bytes that end the text an argument list may span: the end of the text, of a value, of an
// enclosing argument, a format result's jump, and the markers of definitions and directives,
// which cannot stand inside an argument list.
bool endsArgumentText(const std::uint8_t* at) {
  switch (at[0]) {
    case 0:
    case marker::kValueTerminator:
    case marker::kArgumentEnd:
    case marker::kSetdefRecord:
      return true;
    case marker::kLead:
      return at[1] != marker::kBlockOpen && at[1] != marker::kBlockClose &&
             at[1] != marker::kCounter && at[1] != marker::kRandomBit &&
             at[1] != marker::kFunctionName;
    default:
      return false;
  }
}

// Drops `key` from an index of restores when it points at the restore `restore`, which is being
// undone; an older restore of the same key stays indexed.
void forgetRestore(std::unordered_map<const std::uint8_t*, std::uint32_t>& index,
                   const std::uint8_t* key, std::size_t restore) {
  const auto found = index.find(key);
  if (found != index.end() && found->second == restore) index.erase(found);
}

}  // namespace

// At a lookup point whose byte may start a name. Returns false when no record matches (the word
// is then copied); otherwise the use has been taken care of.
bool Expander::tryUse() {
  std::uint8_t* const name = in_;
  // The word's length and hash in one pass.
  std::uint32_t wordLength = 0;
  std::uint32_t wordHash = kNameHashSeed;
  for (std::uint8_t byte = name[0]; isIdentifierChar(byte); byte = name[++wordLength]) {
    wordHash = hashStep(wordHash, byte);
  }
  const std::uint32_t found = lookup_.findUse(name, wordLength, wordHash, scopePosition(name));
  if (found == kNoRecord) return false;
  const std::uint32_t nameLength = table_[found].nameLength;
  std::uint8_t* after = name + nameLength;

  // A name none of whose records has a value (after undef, or WAR3VER without a version) is no
  // define here: the name is copied and the sweep goes on after it, arguments and all.
  bool anyValue = false;
  for (std::uint32_t index = found; !anyValue; ++index) {
    anyValue = table_[index].value != nullptr;
    if (!table_.continued(index)) break;
  }
  if (!anyValue) {
    putBytes(name, nameLength);
    in_ = after;
    lookupPoint_ = nameLength == 0 || !isIdentifierChar(name[nameLength - 1]);
    return true;
  }

  const auto argumentBase = static_cast<std::uint32_t>(arguments_.size());
  const auto restoreBase = static_cast<std::uint32_t>(restores_.size());
  std::uint32_t record = found;
  if (table_[found].parameters > 0) {
    if (*after != '(') fail(kMessageMissingDefineArguments, after - 1, after);
    after = readArguments(record, after);
  } else if (table_.continued(found) && after[0] == '(') {
    if (after[1] == ')') {
      after += 2;
    } else {
      // The first overload that takes parameters.
      do {
        ++record;
      } while (table_[record].parameters == 0 && table_.continued(record));
      if (table_[record].parameters == 0) fail(kMessageTooManyDefineArguments, after, after + 1);
      after = readArguments(record, after);
    }
  }

  if (!table_[record].value) {
    restoreArguments(restoreBase, argumentBase);
    putBytes(name, nameLength);
    in_ = name + nameLength;
    lookupPoint_ = nameLength == 0 || !isIdentifierChar(name[nameLength - 1]);
    return true;
  }
  pushFrame(Frame{after, owner_, record, argumentBase,
                  static_cast<std::uint32_t>(arguments_.size()) - argumentBase, restoreBase,
                  nullptr, name});
  owner_ = static_cast<std::int32_t>(frames_.size() - 1);
  in_ = table_[record].value;
  lookupPoint_ = true;
  noteRun();
  return true;
}

// Reads the arguments of a use whose `(` is at `open`, for `record`'s parameters; when the list
// goes on after the last of them and an overload with more parameters follows, `record` moves on
// to it. Returns the byte after the closing `)`.
std::uint8_t* Expander::readArguments(std::uint32_t& record, std::uint8_t* open) {
  std::uint32_t count = 0;
  std::uint8_t* at = open + 1;
  for (;;) {
    if (count == kArgumentLimit) fail(kMessageTooManyArgumentsInOneUse, at, at + 1);
    while (*at == marker::kFiller05) ++at;
    const std::uint8_t first = *at;
    std::uint8_t* next;  // the `,` or `)` after the argument
    bool plain = false;  // its terminator is `next` itself
    if (first >= marker::kParameterBase && owner_ != kNoOwner) {
      // The enclosing define's argument, passed on as it is.
      const Frame& owner = frames_[owner_];
      const std::uint32_t number = first - marker::kParameterBase;
      if (number >= owner.argumentCount) fail(kMessageSyntaxError, at, at + 1);
      arguments_.push_back(arguments_[owner.argumentBase + number]);
      next = at + 1;
    } else if (first == marker::kStringArgumentQuote || first == '<') {
      const std::uint8_t closing = first == '<' ? '>' : marker::kStringArgumentQuote;
      std::uint8_t* close = knownArgumentEnd(at + 1, closing);
      if (!close) close = closingDelimiter(at + 1, first, closing);
      arguments_.push_back(Argument{at + 1, close, owner_});
      replaceTerminator(close, at + 1, closing);
      next = close + 1;
    } else {
      next = knownArgumentEnd(at, 0);
      if (!next) next = plainArgumentEnd(at);
      arguments_.push_back(Argument{at, next, owner_});
      plain = true;
    }
    const std::uint8_t terminator =
        *next == marker::kArgumentEnd ? byteSeenThrough(next, at) : *next;
    if (terminator != ',' && terminator != ')') fail(kMessageSyntaxError, next - 1, next);
    if (plain) replaceTerminator(next, at, 0);
    ++count;
    at = next + 1;
    const std::uint32_t parameters = table_[record].parameters;
    if (terminator == ')') {
      if (count < parameters) fail(kMessageMissingDefineArguments, at - 1, at);
      return at;
    }
    if (count == parameters) {
      // More arguments: an overload of the name with more parameters, if one follows.
      std::uint32_t more = record;
      while (table_.continued(more) && table_[more].parameters <= parameters) ++more;
      if (table_[more].parameters <= parameters) {
        fail(kMessageTooManyDefineArguments, at - 1, at);
      }
      record = more;
    }
  }
}

// The byte an argument end byte at `at` replaced, for a scan of the argument list that began at
// `argument`: an end byte that an earlier reading of the same text wrote stands for its byte; the
// end of the argument being read, or an end byte nobody replaced, ends the text the list may
// span.
std::uint8_t Expander::byteSeenThrough(const std::uint8_t* at, const std::uint8_t* argument) {
  const bool argumentBoundary =
      !frames_.empty() && frames_.back().record == kNoRecord && frames_.back().argumentEnd == at;
  if (!argumentBoundary) {
    const std::uint8_t byte = replacedByte(at);
    if (byte != marker::kArgumentEnd) return byte;
  }
  fail(kMessageDefineArgumentsUnclosed, argument - 1, argument);
}

// Writes the argument end byte over the terminator at `at` of the argument that starts at
// `argumentStart`, remembering the byte.
void Expander::replaceTerminator(std::uint8_t* at, const std::uint8_t* argumentStart,
                                 std::uint8_t closing) {
  const auto index = static_cast<std::uint32_t>(restores_.size());
  restores_.push_back(Restore{at, *at, argumentStart, closing});
  *at = marker::kArgumentEnd;
  if (restoresIndexed_) {
    restoreOfTerminator_.emplace(at, index);  // a terminator replaced before keeps its restore
    restoreOfArgumentStart_.emplace(argumentStart, index);
  }
}

// The byte that the argument end byte at `at` replaced, or the argument end byte itself when
// none of ours stands there. The first restore of a terminator holds the text's own byte; later
// ones, by readings of re-entered text, wrote over a byte that already was 0x04.
std::uint8_t Expander::replacedByte(const std::uint8_t* at) {
  if (!restoresIndexed_) indexRestores();
  const auto found = restoreOfTerminator_.find(at);
  return found == restoreOfTerminator_.end() ? marker::kArgumentEnd : restores_[found->second].byte;
}

// The end of an argument starting at `argumentStart` that an active reading of this text found
// already, or null. The bytes in between are the text's own, argument end bytes seen through, so
// a scan would find the same end; it still runs when the end of the argument being read or a
// format result's jump lies in between, where it stops with an error.
std::uint8_t* Expander::knownArgumentEnd(const std::uint8_t* argumentStart, std::uint8_t closing) {
  if (!restoresIndexed_) return nullptr;
  const auto found = restoreOfArgumentStart_.find(argumentStart);
  if (found == restoreOfArgumentStart_.end()) return nullptr;
  const Restore& restore = restores_[found->second];
  if (restore.closing != closing) return nullptr;
  const auto inside = [&](const std::uint8_t* at) {
    return at != nullptr && at >= argumentStart && at <= restore.at;
  };
  const bool readingArgument = !frames_.empty() && frames_.back().record == kNoRecord;
  if ((readingArgument && inside(frames_.back().argumentEnd)) || inside(jumpAt_)) return nullptr;
  return restore.at;
}

void Expander::indexRestores() {
  for (std::uint32_t i = 0; i < restores_.size(); ++i) {
    restoreOfTerminator_.emplace(restores_[i].at, i);
    restoreOfArgumentStart_.emplace(restores_[i].argumentStart, i);
  }
  restoresIndexed_ = true;
}

// The byte that closes an argument in angle brackets (which nest) or in string-argument quotes,
// from the argument's first byte; string literals are passed over.
std::uint8_t* Expander::closingDelimiter(std::uint8_t* at, std::uint8_t open, std::uint8_t close) {
  std::uint8_t* const start = at;
  std::uint32_t depth = 0;
  for (;;) {
    std::uint8_t byte = *at;
    if (byte == marker::kArgumentEnd) byte = byteSeenThrough(at, start);
    if (byte == close) {
      if (depth == 0) return at;
      --depth;
      ++at;
    } else if (byte == open) {
      ++depth;
      ++at;
    } else if (byte == '"') {
      at = scan::skipString(at);
    } else if (endsArgumentText(at) && *at != marker::kArgumentEnd) {
      fail(kMessageDefineArgumentsUnclosed, start - 1, start);
    } else if (at == jumpAt_) {
      fail(kMessageDefineArgumentsUnclosed, start - 1, start);
    } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
      at += unit;
    } else {
      ++at;
    }
  }
}

// A plain argument runs to the first `,` outside parentheses and string literals, or to the `)`
// that closes the list.
std::uint8_t* Expander::plainArgumentEnd(std::uint8_t* at) {
  std::uint8_t* const start = at;
  std::uint32_t depth = 0;
  for (;;) {
    std::uint8_t byte = *at;
    if (byte == marker::kArgumentEnd) byte = byteSeenThrough(at, start);
    if (byte == ',' && depth == 0) return at;
    if (byte == ')') {
      if (depth == 0) return at;
      --depth;
      ++at;
    } else if (byte == '(') {
      ++depth;
      ++at;
    } else if (byte == '"') {
      at = scan::skipString(at);
    } else if ((endsArgumentText(at) && *at != marker::kArgumentEnd) || at == jumpAt_) {
      fail(kMessageDefineArgumentsUnclosed, start - 1, start);
    } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
      at += unit;
    } else {
      ++at;
    }
  }
}

void Expander::pushFrame(const Frame& frame) {
  if (frames_.size() >= kFrameLimit) {
    failNestingTooDeep(frame.record != kNoRecord ? frame.record : frames_[owner_].record);
  }
  frames_.push_back(frame);
}

// The value terminator: the innermost expansion ends; its argument terminators go back.
void Expander::valueEnd() {
  if (frames_.empty()) {
    copyByte();  // no value is being read; nothing of ours
    return;
  }
  const Frame frame = frames_.back();
  if (frame.record == kNoRecord) fail(kMessageDefineArgumentsUnclosed, in_, in_ + 1);
  frames_.pop_back();
  restoreArguments(frame.restoreBase, frame.argumentBase);
  in_ = frame.resume;
  owner_ = frame.resumeOwner;
  lookupPoint_ = true;
  noteRun();
}

// Parameter marker 0x80 + k in a value: read the owner's argument k, up to its 0x04.
void Expander::parameter() {
  const Frame& owner = frames_[owner_];
  const std::uint32_t number = *in_ - marker::kParameterBase;
  if (number >= owner.argumentCount) fail(kMessageSyntaxError, in_, in_ + 1);
  const Argument argument = arguments_[owner.argumentBase + number];
  pushFrame(Frame{in_ + 1, owner_, kNoRecord, static_cast<std::uint32_t>(arguments_.size()), 0,
                  static_cast<std::uint32_t>(restores_.size()), argument.end});
  in_ = argument.start;
  owner_ = argument.owner;
  lookupPoint_ = true;
  noteRun();
}

// The argument end byte: the argument being read ends. Met outside an argument, it is one an
// earlier reading of re-entered text wrote, and stands for the byte it replaced.
void Expander::argumentEnd() {
  if (!frames_.empty() && frames_.back().record == kNoRecord) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    in_ = frame.resume;
    owner_ = frame.resumeOwner;
    lookupPoint_ = true;
    noteRun();
    return;
  }
  const std::uint8_t byte = replacedByte(in_);
  if (byte != marker::kArgumentEnd) {
    put(byte);
    ++in_;
    lookupPoint_ = true;
    return;
  }
  fail(kMessageSyntaxError, in_, in_ + 1);
}

void Expander::restoreArguments(std::uint32_t restoreBase, std::uint32_t argumentBase) {
  for (std::size_t i = restores_.size(); i-- > restoreBase;) {
    const Restore& restore = restores_[i];
    *restore.at = restore.byte;
    if (restoresIndexed_) {
      forgetRestore(restoreOfTerminator_, restore.at, i);
      forgetRestore(restoreOfArgumentStart_, restore.argumentStart, i);
    }
  }
  restores_.resize(restoreBase);
  arguments_.resize(argumentBase);
}

// The frame bound was met, most likely by a define that reaches itself again, though uses
// nested that deep in the script meet it too: the message says "may". The define of the frame
// that did not fit goes into the message, and its definition is marked when it stands in text 1.
// The message lives in a static buffer like the fixed ones: a run reports one error and ends.
void Expander::failNestingTooDeep(std::uint32_t record) {
  static char message[sizeof kMessageDefineNestsTooDeeplyFormat + 96];
  const DefineRecord& define = table_[record];
  const int shown = define.nameLength > 96 ? 96 : static_cast<int>(define.nameLength);
  std::snprintf(message, sizeof message, kMessageDefineNestsTooDeeplyFormat, shown,
                reinterpret_cast<const char*>(define.name));
  fail(message, define.name, define.name + define.nameLength);
}

}  // namespace qf::expansion
