// Marker bytes planted in the working text by one phase for a later one.
//
// Every phase names a marker by these constants, never by a bare number. Two-byte markers are
// kLead followed by one of the letters below. The name each marker is shown by (dumps, golden
// files, docs/dump-format.md) is in the tables at the end of this file, the one place to extend
// when a marker is added: the dump reads them, and a test checks the documentation against them.
#pragma once

#include <cstdint>

namespace qf::marker {

// Lead byte of every two-byte marker.
inline constexpr std::uint8_t kLead = 0x01;

// Second bytes of the two-byte markers (the byte after kLead).
inline constexpr std::uint8_t kBlockOpen = 'x';     // + 4-byte link to the close marker
inline constexpr std::uint8_t kBlockClose = 'y';    // + link + eight fillers + CR LF
inline constexpr std::uint8_t kConditionEnd = 'a';  // ends a conditional directive's condition
inline constexpr std::uint8_t kConditional = 'i';   // over "#i" / "#e" of a conditional directive
inline constexpr std::uint8_t kSkip = 'e';          // over a conditional after a taken branch
inline constexpr std::uint8_t kError = 'g';         // over "#e" of #error
inline constexpr std::uint8_t kJump = 's';          // + 4-byte position to continue reading at
inline constexpr std::uint8_t kRegion = '9';        // place of a pass-through region, + CR LF
inline constexpr std::uint8_t kSingleLineDefine = 'c';  // over "de"/"en" of a one-line definition
inline constexpr std::uint8_t kMultiLineDefine = 'd';   // start and end of a block define or enum
inline constexpr std::uint8_t kUndef = 'u';             // over "un" of undef
inline constexpr std::uint8_t kCounter = '6';           // value of COUNTER
inline constexpr std::uint8_t kRandomBit = '7';         // value of WEATHER_ON_MARS
inline constexpr std::uint8_t kFunctionName = '8';      // value of FUNCNAME, after the letters "ff"
inline constexpr std::uint8_t kThen = '0';              // "then" must be added at this line end
inline constexpr std::uint8_t kCloseParen = '1';        // close a compound assignment's parenthesis
inline constexpr std::uint8_t kLoopEnd = 'f';           // end of a do ... whilenot loop
inline constexpr std::uint8_t kEndGlobals = '3';        // end of a one-line globals wrapper
inline constexpr std::uint8_t kIncrement = 'p';         // increment statement
inline constexpr std::uint8_t kDecrement = 'm';         // decrement statement
inline constexpr std::uint8_t kEndOfFile = 'r';         // input side: end of an included file
inline constexpr std::uint8_t kJoinedLine = 'b';  // input side: CR LF after a trailing backslash
inline constexpr std::uint8_t kProtectedComment = '5';  // input side: "//" opening a macro argument
inline constexpr std::uint8_t kOptionalUse = 'o';  // before the name of `runtextmacro optional`

// The value of FUNCNAME is the two letters "ff" followed by the function-name marker pair;
// phase 4 removes the letters and writes the enclosing function's name (see
// defines/predefined.h).

// Single-byte markers.
inline constexpr std::uint8_t kNameTerminator = 0x02;  // end of a define name; optimizer erase byte
inline constexpr std::uint8_t kErased = 0x02;          // optimizer: byte of removed text
inline constexpr std::uint8_t kValueTerminator = 0x03;
inline constexpr std::uint8_t kArgumentEnd = 0x04;
inline constexpr std::uint8_t kFiller05 = 0x05;  // inside define values, converted braces
inline constexpr std::uint8_t kFiller = 0x06;    // never written to any output
inline constexpr std::uint8_t kEnumItemEnd = 0x07;
inline constexpr std::uint8_t kSetdefRecord = 0x08;
inline constexpr std::uint8_t kStringArgumentQuote = 0x0B;
inline constexpr std::uint8_t kContinuationDeclarator = 0x0C;
inline constexpr std::uint8_t kDeclaratorSeparator = 0x0E;

// Input side: rewritten text-macro header bytes.
inline constexpr std::uint8_t kHeaderLineEndWithParameters = 0x11;
inline constexpr std::uint8_t kHeaderLineEndNoParameters = 0x12;
inline constexpr std::uint8_t kHeaderTakes = 0x13;
inline constexpr std::uint8_t kHeaderComma = 0x14;

// Parameter marker k of a define value is kParameterBase + k.
inline constexpr std::uint8_t kParameterBase = 0x80;

// Sizes of the multi-byte markers.
inline constexpr std::uint32_t kLeadMarkerSize = 2;  // kLead and the byte after it
inline constexpr std::uint32_t kLinkSize = 4;
inline constexpr std::uint32_t kBlockCloseFillerCount = 8;
inline constexpr std::uint32_t kBlockOpenSize = kLeadMarkerSize + kLinkSize;  // 6
inline constexpr std::uint32_t kJumpSize = kLeadMarkerSize + kLinkSize;       // 6
// The close marker owns its fillers and the CR LF after them: 16.
inline constexpr std::uint32_t kBlockCloseSize =
    kLeadMarkerSize + kLinkSize + kBlockCloseFillerCount + 2;

// Bytes the two-byte marker whose second byte is `kind` takes with what it carries.
constexpr std::uint32_t leadMarkerSize(std::uint8_t kind) {
  if (kind == kBlockOpen) return kBlockOpenSize;
  if (kind == kJump) return kJumpSize;
  if (kind == kBlockClose) return kBlockCloseSize;
  return kLeadMarkerSize;
}

// The name of a marker as a dump shows it, `<name>`.
struct MarkerName {
  std::uint8_t byte;  // the marker byte; for a two-byte marker, the byte after kLead
  const char* name;
  bool linked;  // a 4-byte link follows, shown as `<name ->+N>` (two-byte markers only)
};

// Every two-byte marker, one row each.
inline constexpr MarkerName kLeadMarkerNames[] = {
    {kBlockOpen, "block-open", true},
    {kBlockClose, "block-close", true},
    {kJump, "jump", true},
    {kConditionEnd, "condition-end", false},
    {kConditional, "conditional", false},
    {kSkip, "skip", false},
    {kError, "error", false},
    {kRegion, "region", false},
    {kSingleLineDefine, "single-line-define", false},
    {kMultiLineDefine, "multi-line-define", false},
    {kUndef, "undef", false},
    {kCounter, "counter", false},
    {kRandomBit, "random-bit", false},
    {kFunctionName, "function-name", false},
    {kThen, "then", false},
    {kCloseParen, "close-paren", false},
    {kLoopEnd, "loop-end", false},
    {kEndGlobals, "end-globals", false},
    {kIncrement, "increment", false},
    {kDecrement, "decrement", false},
    {kEndOfFile, "end-of-file", false},
    {kJoinedLine, "joined-line", false},
    {kProtectedComment, "protected-comment", false},
    {kOptionalUse, "optional-use", false},
};

// Every single-byte marker, one row each (kErased shares its byte with kNameTerminator). A run
// of fillers is shown as one `<name*count>`; a setdef record as `<setdef COUNT ->+N>`.
inline constexpr MarkerName kSingleMarkerNames[] = {
    {kNameTerminator, "name-end", false},
    {kValueTerminator, "value-end", false},
    {kArgumentEnd, "argument-end", false},
    {kFiller05, "filler-05", false},
    {kFiller, "filler", false},
    {kEnumItemEnd, "enum-item-end", false},
    {kSetdefRecord, "setdef", false},
    {kStringArgumentQuote, "string-quote", false},
    {kContinuationDeclarator, "continuation-declarator", false},
    {kDeclaratorSeparator, "declarator-separator", false},
    {kHeaderLineEndWithParameters, "header-end-params", false},
    {kHeaderLineEndNoParameters, "header-end", false},
    {kHeaderTakes, "header-takes", false},
    {kHeaderComma, "header-comma", false},
};

}  // namespace qf::marker
