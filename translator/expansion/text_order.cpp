// Definitions met by the phase-3 sweep: they write nothing, and setdef and undef change the
// define table from their place in the text on, so uses above them keep the value they had.

#include "defines/messages.h"
#include "defines/text_scan.h"
#include "expansion/expander.h"
#include "text/markers.h"

namespace qf::expansion {
namespace {

// The name that starts at `name` ends at its name terminator (or, in broken text, at the NUL).
std::uint32_t nameLengthAt(const std::uint8_t* name) {
  std::uint32_t length = 0;
  while (name[length] != marker::kNameTerminator && name[length] != 0) ++length;
  return length;
}

}  // namespace

// A one-line definition or enum: up to the enum-item end byte after the last item, or up to the
// value terminator and the LF after it, or through the close marker line of a braced value.
void Expander::skipSingleLineDefinition() {
  const std::uint8_t* at = in_ + 2;
  for (;;) {
    const std::uint8_t byte = *at;
    if (byte == marker::kEnumItemEnd) {
      ++at;
      break;
    }
    if (byte == marker::kValueTerminator || byte == 0) {
      at = scan::afterValueTerminator(at);
      break;
    }
    at = scan::stepOver(at);
  }
  in_ = const_cast<std::uint8_t*>(at);
  lookupPoint_ = true;
  noteRun();
}

// A define or enum block: up to the next multi-line define marker, which ends it.
void Expander::skipDefineBlock() {
  std::uint8_t* at = in_ + 2;
  for (;;) {
    if (at[0] == marker::kLead && at[1] == marker::kMultiLineDefine) {
      at += 2;
      break;
    }
    if (at[0] == 0) break;
    at = scan::stepOver(at);
  }
  in_ = at;
  lookupPoint_ = true;
  noteRun();
}

// The setdef record: the visible record of that name with the setdef's parameter count takes the
// new value. A setdef that finds none is refused: all defines are known before the sweep, so a
// name without a definition is a typo, or a define whose overload was never declared.
void Expander::setdef() {
  std::uint8_t* const record = in_;
  const std::uint32_t parameters = record[1];
  std::uint8_t* const value = base_ + readLink(record + 2);
  const std::uint8_t* const name = record + 7;
  const std::uint32_t length = nameLengthAt(name);
  const std::uint32_t target =
      lookup_.findSetdefTarget(name, length, scopePosition(record), parameters);
  if (target == kNoRecord) fail(kMessageSetdefWithoutDefine, record, name + length);
  table_[target].value = value;
  in_ = const_cast<std::uint8_t*>(scan::afterValueTerminator(scan::valueEnd(value)));
  lookupPoint_ = true;
  noteRun();
}

// The undef marker: the first record of that name visible here, and the overloads that continue
// it, lose their value. An undef of a name that has no visible define is refused like setdef.
void Expander::undef() {
  std::uint8_t* const marker = in_;
  const std::uint8_t* const name = marker + 6;
  const std::uint32_t length = nameLengthAt(name);
  std::uint32_t target = lookup_.findUndefTarget(name, length, scopePosition(marker));
  if (target == kNoRecord) fail(kMessageUndefWithoutDefine, marker, name + length);
  table_[target].value = nullptr;
  while (table_.continued(target)) table_[++target].value = nullptr;
  // The rest of the line, with its LF.
  std::uint8_t* at = marker + 6 + length;
  while (*at != '\n' && *at != 0) {
    at = scan::stepOver(at);
  }
  in_ = *at == '\n' ? at + 1 : at;
  lookupPoint_ = true;
  noteRun();
}

}  // namespace qf::expansion
