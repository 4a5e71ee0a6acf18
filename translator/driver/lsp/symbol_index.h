// The declarations of one file, for go-to-definition, hover, document symbols and completion: a
// light forward scan over the lines, one per document version, kept small (names and places,
// no syntax tree). Diagnostics never come from here; they come from the parse pass.
//
// It finds what a reader sees at a file's top level (outside function bodies): defines (single
// lines, `define` ... `enddefine` blocks, `#define`), text macros, JASS functions and natives,
// vJass methods, Krell functions (`TYPE NAME(...) {`), globals (in `globals` blocks and Krell's
// loose ones), structs, modules, interfaces, libraries and scopes (JASS or brace form), and the
// include lines. Comments, strings, rawcodes, text-macro bodies and `//! inject` blocks are
// passed over; a brace-form body is followed by its braces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf::lsp {

enum class SymbolKind {
  kDefine,
  kTextMacro,
  kFunction,
  kMethod,
  kGlobal,
  kStruct,
  kLibrary,
  kScope
};

struct Symbol {
  std::string name;
  SymbolKind kind = SymbolKind::kDefine;
  std::uint32_t line = 0;      // 0-based
  std::uint32_t column = 0;    // byte column of the name in its line
  std::uint32_t length = 0;    // bytes of the name
  std::uint32_t lastLine = 0;  // the declaration's last line (a block's end, a body's brace)
  std::string detail;  // a define from its name on, a text macro's parameters, a function's or
                       // global's declaration line
};

struct IncludeLine {
  std::string name;          // as written between the quotes
  std::uint32_t line = 0;    // 0-based
  std::uint32_t column = 0;  // byte column of the name (after the opening quote)
  std::uint32_t length = 0;
};

struct SymbolIndex {
  std::vector<Symbol> symbols;        // in the order of the file
  std::vector<IncludeLine> includes;  // in the order of the file

  // The first symbol named `name`, or null.
  const Symbol* find(std::string_view name) const;
};

SymbolIndex indexSymbols(std::string_view text);

// Whether `byte` may stand in a Krell name (letters, digits, '_').
bool isNameByte(char byte);

}  // namespace qf::lsp
