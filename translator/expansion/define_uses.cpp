// Uses of defines: lookup, choosing the form, reading the arguments, and when the frames open and
// end. The terminators an argument list replaced (expansion_stack.h) go back when the value ends,
// when the define turns out to have no value, and before any error is reported.

#include <cstdio>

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

  const std::uint32_t argumentBase = stack_.argumentMark();
  const std::uint32_t restoreBase = stack_.restoreMark();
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
    stack_.restoreArguments(restoreBase, argumentBase);
    putBytes(name, nameLength);
    in_ = name + nameLength;
    lookupPoint_ = nameLength == 0 || !isIdentifierChar(name[nameLength - 1]);
    return true;
  }
  pushFrame(Frame{after, owner_, record, argumentBase, stack_.argumentMark() - argumentBase,
                  restoreBase, nullptr, name});
  owner_ = static_cast<std::int32_t>(stack_.depth() - 1);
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
      const Frame& owner = stack_.frame(owner_);
      const std::uint32_t number = first - marker::kParameterBase;
      if (number >= owner.argumentCount) fail(kMessageSyntaxError, at, at + 1);
      stack_.addArgument(stack_.argument(owner, number));
      next = at + 1;
    } else if (first == marker::kStringArgumentQuote || first == '<') {
      const std::uint8_t closing = first == '<' ? '>' : marker::kStringArgumentQuote;
      std::uint8_t* close = stack_.knownArgumentEnd(at + 1, closing, jumpAt_);
      if (!close) close = closingDelimiter(at + 1, first, closing);
      stack_.addArgument(Argument{at + 1, close, owner_});
      stack_.replaceTerminator(close, at + 1, closing);
      next = close + 1;
    } else {
      next = stack_.knownArgumentEnd(at, 0, jumpAt_);
      if (!next) next = plainArgumentEnd(at);
      stack_.addArgument(Argument{at, next, owner_});
      plain = true;
    }
    const std::uint8_t terminator =
        *next == marker::kArgumentEnd ? byteSeenThrough(next, at) : *next;
    if (terminator != ',' && terminator != ')') fail(kMessageSyntaxError, next - 1, next);
    if (plain) stack_.replaceTerminator(next, at, 0);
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
  const bool argumentBoundary = stack_.readingArgument() && stack_.innermost().argumentEnd == at;
  if (!argumentBoundary) {
    const std::uint8_t byte = stack_.replacedByte(at);
    if (byte != marker::kArgumentEnd) return byte;
  }
  fail(kMessageDefineArgumentsUnclosed, argument - 1, argument);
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
  if (stack_.full()) {
    failNestingTooDeep(frame.record != kNoRecord ? frame.record : stack_.frame(owner_).record);
  }
  stack_.push(frame);
}

// The value terminator: the innermost expansion ends; its argument terminators go back.
void Expander::valueEnd() {
  if (stack_.empty()) {
    copyByte();  // no value is being read; nothing of ours
    return;
  }
  if (stack_.readingArgument()) fail(kMessageDefineArgumentsUnclosed, in_, in_ + 1);
  const Frame frame = stack_.pop();
  stack_.restoreArguments(frame.restoreBase, frame.argumentBase);
  in_ = frame.resume;
  owner_ = frame.resumeOwner;
  lookupPoint_ = true;
  noteRun();
}

// Parameter marker 0x80 + k in a value: read the owner's argument k, up to its 0x04.
void Expander::parameter() {
  const Frame& owner = stack_.frame(owner_);
  const std::uint32_t number = *in_ - marker::kParameterBase;
  if (number >= owner.argumentCount) fail(kMessageSyntaxError, in_, in_ + 1);
  const Argument argument = stack_.argument(owner, number);
  pushFrame(Frame{in_ + 1, owner_, kNoRecord, stack_.argumentMark(), 0, stack_.restoreMark(),
                  argument.end});
  in_ = argument.start;
  owner_ = argument.owner;
  lookupPoint_ = true;
  noteRun();
}

// The argument end byte: the argument being read ends. Met outside an argument, it is one an
// earlier reading of re-entered text wrote, and stands for the byte it replaced.
void Expander::argumentEnd() {
  if (stack_.readingArgument()) {
    const Frame frame = stack_.pop();
    in_ = frame.resume;
    owner_ = frame.resumeOwner;
    lookupPoint_ = true;
    noteRun();
    return;
  }
  const std::uint8_t byte = stack_.replacedByte(in_);
  if (byte != marker::kArgumentEnd) {
    put(byte);
    ++in_;
    lookupPoint_ = true;
    return;
  }
  fail(kMessageSyntaxError, in_, in_ + 1);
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
