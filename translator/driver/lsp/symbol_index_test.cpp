/*
 * Tests indexSymbols by flattening an index into strings and comparing whole lists, so a missing,
 * extra or reordered symbol fails the case. The first test covers one case per source form. The
 * second checks that a define's detail drops its trailing comment. The third feeds sources cut off
 * mid-block and checks only that no symbol's lastLine lies before its line.
 */
#include "driver/lsp/symbol_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf::lsp {
namespace {

// "KIND NAME LINE:COLUMN-LASTLINE" for each symbol, "include NAME LINE:COLUMN" for each include.
std::vector<std::string> described(const std::string& text) {
  // Indexed by the SymbolKind value, so this order must match the enum's.
  static const char* const kKinds[] = {"define", "textmacro", "function", "method",
                                       "global", "struct",    "library",  "scope"};
  const SymbolIndex index = indexSymbols(text);
  std::vector<std::string> out;
  for (const Symbol& symbol : index.symbols) {
    out.push_back(std::string(kKinds[static_cast<int>(symbol.kind)]) + " " + symbol.name + " " +
                  std::to_string(symbol.line) + ":" + std::to_string(symbol.column) + "-" +
                  std::to_string(symbol.lastLine));
  }
  for (const IncludeLine& include : index.includes) {
    out.push_back("include " + include.name + " " + std::to_string(include.line) + ":" +
                  std::to_string(include.column));
  }
  return out;
}

// name labels a failing case; expected is the full list described() must return.
struct IndexCase {
  const char* name;
  const char* text;
  std::vector<std::string> expected;
};

TEST(SymbolIndexTest, FindsTheDeclarationsOfAFile) {
  const std::vector<IndexCase> cases = {
      {"defines in every form",
       "define X = 5\ndefine private Y(a) = a\n#define <A.B> = 1\ndefine\n  K = 1\n  L(x) = x\n"
       "enddefine\nenum(c) RED, GREEN\n",
       {"define X 0:7-0", "define Y 1:15-1", "define <A.B> 2:8-2", "define K 4:2-4",
        "define L 5:2-5", "define RED 7:8-7", "define GREEN 7:13-7"}},
      {"a define whose value spans lines",
       "define BODY = {\n  integer x = 1\n}\ninteger y\n",
       {"define BODY 0:7-2", "global y 3:8-3"}},
      {"JASS functions, natives and globals",
       "globals\n  integer array A\n  constant real B = 1.0, C = 2\nendglobals\n"
       "constant native GetX takes unit u returns integer\n"
       "private function F takes nothing returns nothing\n  local integer inner\nendfunction\n",
       {"global A 1:16-1", "global B 2:16-2", "global C 2:25-2", "function GetX 4:16-4",
        "function F 5:17-7"}},
      {"Krell functions and loose globals, bodies passed over",
       "integer score = 0, best\nnothing Go(integer a) {\n  integer local = 1\n  if (a) {\n  }\n}\n"
       "real Later()\n{\n  real r\n}\n",
       {"global score 0:8-0", "global best 0:19-0", "function Go 1:8-5", "function Later 6:5-9"}},
      {"containers in both forms",
       "library L requires M\nstruct S\n  method m takes nothing returns nothing\n  endmethod\n"
       "endstruct\nendlibrary\nscope Sc {\n  struct T {\n    integer field\n    nothing go() {\n"
       "    }\n  }\n}\n",
       {"library L 0:8-5", "struct S 1:7-4", "method m 2:9-3", "scope Sc 6:6-12", "struct T 7:9-11",
        "method go 9:12-10"}},
      {"text macros, inject blocks, comments and strings passed over",
       "//! textmacro ADD takes T\nfunction Hidden takes nothing returns nothing\n"
       "//! endtextmacro\n//! inject main\n  integer notGlobal\n//! endinject\n"
       "/* function InComment takes\n nothing */ integer after\n"
       "string s = \"function InString takes\" // integer commented\n",
       {"textmacro ADD 0:14-2", "global after 7:20-7", "global s 8:7-8"}},
      {"include lines",
       "include \"lib/a.j\"\n#include \"b.j\"\n",
       {"include lib/a.j 0:9", "include b.j 1:10"}},
  };
  // The case name is streamed into the failure message, since all cases share one test.
  for (const IndexCase& each : cases) {
    EXPECT_EQ(described(each.text), each.expected) << each.name;
  }
}

TEST(SymbolIndexTest, KeepsADefinesTextWithoutItsComment) {
  // The first detail loses its // comment. The second keeps the "//" inside its string, because a
  // string is one token, and loses the block comment.
  const SymbolIndex index =
      indexSymbols("define TWICE(x) = x * 2 // doubles\ndefine <A B> = \"//\" /* c */\n");
  ASSERT_EQ(index.symbols.size(), 2u);
  EXPECT_EQ(index.symbols[0].detail, "TWICE(x) = x * 2");
  EXPECT_EQ(index.symbols[1].detail, "<A B> = \"//\"");
}

TEST(SymbolIndexTest, SurvivesUnclosedBlocks) {
  // Each text stops inside a brace body, a globals block, a comment, a container, a valued define,
  // a declaration, a string, an enum counter or a <...> name.
  for (const char* text : {"nothing f() {\n  if (x) {\n", "globals\n", "/* open", "struct {",
                           "define X = {\n", "function", "\"open string", "enum(", "define <x"}) {
    const SymbolIndex index = indexSymbols(text);
    // Only the order of line and lastLine is checked; which symbols are found is not.
    for (const Symbol& symbol : index.symbols) EXPECT_GE(symbol.lastLine, symbol.line) << text;
  }
}

}  // namespace
}  // namespace qf::lsp
