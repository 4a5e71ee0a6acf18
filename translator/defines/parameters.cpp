// Parameter markers in define values.
//
// For each parameter in turn the whole value is scanned, and every word that uses it is
// overwritten in place: its first length-1 bytes become filler bytes 0x05 and its last byte the
// parameter marker 0x80 + k, so the value keeps its length. A word is a maximal run of
// identifier characters that begins with a letter or `_` (a run that begins with a digit is
// passed over whole, so `1x` uses no `x`). String literals are passed over, so a parameter in a
// literal stays text; backquotes are not literals here, so a parameter between them is replaced.
// A text macro's parameter is the exception: its name is `ttttNAMEtttt` (phase 1's form of
// `$NAME$`), and inside a string literal of the value `$NAME$` is a use of it, as vJass code
// expects ("Failed to add $TYPE_NAME$!"). It is marked like a word, fillers and the parameter
// marker in place of its bytes; phase 3 copies the argument's text there.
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

// The length of NAME when the parameter name (ending at `,` or `)`) is `ttttNAMEtttt`, else 0.
std::uint32_t textMacroParameterLength(const std::uint8_t* name) {
  std::uint32_t length = 0;
  while (name[length] != ',' && name[length] != ')') ++length;
  if (length < 9 || std::memcmp(name, "tttt", 4) != 0 ||
      std::memcmp(name + length - 4, "tttt", 4) != 0) {
    return 0;
  }
  return length - 8;
}

// Marks every `$NAME$` of the string literal at `quote` as a use of parameter `number`.
void markInString(std::uint8_t* quote, const std::uint8_t* end, const std::uint8_t* name,
                  std::uint32_t length, std::uint32_t number) {
  for (std::uint8_t* at = quote + 1; at + length + 1 < end; ++at) {
    if (*at == '\\') {
      ++at;
      continue;
    }
    if (at[0] == '$' && at[length + 1] == '$' && std::memcmp(at + 1, name, length) == 0) {
      std::memset(at, marker::kFiller05, length + 1);
      at[length + 1] = static_cast<std::uint8_t>(marker::kParameterBase + number);
      at += length + 1;
    }
  }
}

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
  const std::uint32_t inStringLength = textMacroParameterLength(name);
  std::uint8_t* at = value;
  while (at < valueEnd) {
    const std::uint8_t byte = *at;
    if (byte == '"') {
      std::uint8_t* const end = scan::skipString(at);
      if (inStringLength > 0) markInString(at, end, name + 4, inStringLength, number);
      at = end;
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
