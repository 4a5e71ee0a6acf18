// Parameter markers in define values.
//
// For each parameter in turn the whole value is scanned, and every word that uses it is
// overwritten in place: its first length-1 bytes become filler bytes 0x05 and its last byte the
// parameter marker 0x80 + k, so the value keeps its length. A word is a maximal run of
// identifier characters that begins with a letter or `_` (a run that begins with a digit is
// passed over whole, so `1x` uses no `x`). String literals are passed over, so a parameter in a
// literal stays text; backquotes are not literals here, so a parameter between them is replaced.
// Linked markers are passed over with their links, a directive's marker with the word after it
// (`if`, `else`, `error` belong to the directive), and a word right after a byte above `z`
// other than `|` is no use.

#include <cstring>

#include "defines/define_sweep.h"
#include "defines/messages.h"
#include "defines/text_scan.h"

namespace qf::defines {
namespace {

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

void DefineSweep::markParameters(const std::uint8_t* list, std::uint32_t count, std::uint8_t* value,
                                 const std::uint8_t* valueEnd) {
  const std::uint8_t* name = list;
  for (std::uint32_t number = 0; number < count; ++number) {
    markParameter(name, number, value, valueEnd);
    while (*name != ',' && *name != ')') ++name;
    ++name;
  }
}

void DefineSweep::markParameter(const std::uint8_t* name, std::uint32_t number, std::uint8_t* value,
                                const std::uint8_t* valueEnd) {
  std::uint8_t* at = value;
  while (at < valueEnd) {
    const std::uint8_t byte = *at;
    if (byte == '"') {
      at = scan::skipString(at);
      continue;
    }
    if (byte == marker::kLead) {
      const std::uint8_t kind = at[1];
      if (kind == marker::kBlockOpen || kind == marker::kBlockClose || kind == marker::kJump) {
        at += marker::kBlockOpenSize;
        continue;
      }
      at += 2;
      if (kind == marker::kConditional || kind == marker::kSkip || kind == marker::kError) {
        while (isIdentifierChar(*at)) ++at;
      }
      continue;
    }
    if (!isIdentifierChar(byte)) {
      ++at;
      continue;
    }
    std::uint8_t* wordEnd = at;
    while (isIdentifierChar(*wordEnd)) ++wordEnd;
    const bool afterHighByte = at > value && at[-1] > 'z' && at[-1] != '|';
    if (!isDigit(byte) && !afterHighByte) {
      // Compare the word with the name, which ends at `,` or `)`. A name byte that is no
      // identifier character is refused at the first word that agrees with the name up to it.
      const auto wordLength = static_cast<std::uint32_t>(wordEnd - at);
      bool uses = false;
      for (std::uint32_t i = 0;; ++i) {
        const std::uint8_t nameByte = name[i];
        if (nameByte == ',' || nameByte == ')') {
          uses = i == wordLength;
          break;
        }
        if (!isIdentifierChar(nameByte)) fail(kMessageBadChar, name + i, name + i + 1);
        if (i == wordLength || at[i] != nameByte) break;
      }
      if (uses) {
        std::memset(at, marker::kFiller05, wordLength - 1);
        wordEnd[-1] = static_cast<std::uint8_t>(marker::kParameterBase + number);
      }
    }
    at = wordEnd;
  }
}

}  // namespace qf::defines
