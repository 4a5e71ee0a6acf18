/*
 * Builds a SymbolIndex in one forward pass: indexSymbols cuts the text into lines and feeds each
 * one, with its 0-based number, to Scanner::scanLine, then calls finish once. The Scanner carries
 * state between lines: the depth of open block comments, a mode for globals, JASS bodies, define
 * blocks and skipped regions, a stack of open braces, parallel stacks of open containers, and a
 * Krell function awaiting its brace. Each line is tried as a //! directive first. It is then
 * tokenized and handled by mode, and it is read as a declaration only at top level outside brace
 * bodies.
 */
#include "driver/lsp/symbol_index.h"

#include <algorithm>
#include <array>

namespace qf::lsp {
namespace {

// begin and end form a half-open byte range into the line being scanned; word() and punct() slice
// line_ with it.
struct Token {
  enum Kind : std::uint8_t { kWord, kString, kPunct } kind;
  std::uint32_t begin;  // byte column in the line
  std::uint32_t end;
};

// Only kTop lets scanLine reach scanDeclaration; every other mode reads lines its own way or not
// at all.
enum class Mode : std::uint8_t {
  kTop,          // declarations may start here
  kGlobals,      // inside globals ... endglobals
  kJassBody,     // inside function ... endfunction or method ... endmethod
  kDefineBlock,  // inside define ... enddefine
  kSkipped,      // a text-macro body, an inject block or a zinc or boa region
};

// What an open brace began.
enum class Brace : std::uint8_t { kContainer, kBody, kOther };

// Pushed for each '{' that followBraces meets and popped by the next '}'. A kContainer entry
// leaves bodyDepth_ alone, so declarations inside brace-form containers are still scanned; kBody
// and kOther entries hide their lines.
struct OpenBrace {
  Brace kind;
  std::int32_t symbol;  // the symbol whose last line the closing brace sets, or -1
};

// A line whose keyword or type slot holds one of these words is a statement or keyword line, never
// TYPE NAME, so scanGlobalsLine and the Krell checks in scanDeclaration pass it over.
constexpr std::array<std::string_view, 45> kNotATypeWords = {
    "if",           "elseif",      "else",      "loop",       "whilenot",  "do",        "enddo",
    "return",       "set",         "call",      "local",      "exitwhen",  "endif",     "endloop",
    "function",     "endfunction", "globals",   "endglobals", "struct",    "endstruct", "library",
    "library_once", "endlibrary",  "scope",     "endscope",   "module",    "endmodule", "interface",
    "endinterface", "method",      "endmethod", "define",     "enddefine", "setdef",    "undef",
    "include",      "enum",        "debug",     "not",        "native",    "type",      "implement",
    "requires",     "uses",        "needs"};

// Skipped before a keyword or type in any number and order: "private constant function F" reaches
// "function".
constexpr std::array<std::string_view, 7> kModifiers = {"private", "public",   "constant", "static",
                                                        "stub",    "readonly", "optional"};

bool isOneOf(std::string_view word, const auto& words) {
  for (const std::string_view candidate : words) {
    if (word == candidate) return true;
  }
  return false;
}

bool isBlankByte(char byte) { return byte == ' ' || byte == '\t'; }

// Strips only spaces and tabs from both ends; other whitespace stays.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlankByte(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankByte(text.back())) text.remove_suffix(1);
  return text;
}

// Holds all cross-line state for one indexSymbols call and writes into the index it was given; the
// symbol ids it keeps are positions in index_.symbols.
class Scanner {
 public:
  explicit Scanner(SymbolIndex& index) : index_(index) {}

  void scanLine(std::string_view line, std::uint32_t number);
  // Open blocks that never closed end at the last line.
  void finish(std::uint32_t lastLine);

 private:
  void tokenize(std::string_view line);
  // Empty for an out-of-range token or one that is no word, so callers can test word(n) without
  // checking bounds first.
  std::string_view word(std::size_t token) const {
    if (token >= tokens_.size() || tokens_[token].kind != Token::kWord) return {};
    return line_.substr(tokens_[token].begin, tokens_[token].end - tokens_[token].begin);
  }
  bool punct(std::size_t token, char byte) const {
    return token < tokens_.size() && tokens_[token].kind == Token::kPunct &&
           line_[tokens_[token].begin] == byte;
  }
  std::int32_t add(std::string_view name, std::uint32_t column, SymbolKind kind,
                   std::string_view detail);
  bool scanDirective();
  void scanDefine(std::size_t first);
  void scanDefineEntry(std::size_t first);
  void scanDeclaration();
  void scanGlobalsLine(std::size_t first);
  void followBraces(std::int32_t symbol, Brace kind);
  // A brace-form container's brace does not count toward bodyDepth_, so its inside is still a
  // declaration context.
  bool inDeclarationContext() const { return mode_ == Mode::kTop && bodyDepth_ == 0; }
  // Only the innermost container counts: there a Krell function is a method and a loose TYPE NAME
  // line is a member, not a global.
  bool inStruct() const { return !containers_.empty() && containerIsStruct_.back(); }

  SymbolIndex& index_;
  std::string_view line_;
  std::uint32_t number_ = 0;
  std::vector<Token> tokens_;
  std::uint32_t commentDepth_ = 0;  // nested block comments open at the line start
  Mode mode_ = Mode::kTop;
  std::string_view skippedEnd_;   // the //! word that ends a skipped block
  std::int32_t openSymbol_ = -1;  // the JASS body, define block or skipped block's symbol
  bool inInterface_ = false;      // JASS-form interface: its methods have no body
  std::vector<OpenBrace> braces_;
  std::uint32_t bodyDepth_ = 0;           // open braces that are bodies or other blocks
  // containers_, containerIsStruct_ and containerIsBrace_ are pushed and popped together, one
  // entry per open container.
  std::vector<std::int32_t> containers_;  // JASS-form and brace-form containers open
  std::vector<bool> containerIsStruct_;
  std::vector<bool> containerIsBrace_;
  std::int32_t pendingBody_ = -1;  // a Krell function whose brace comes on a later line
};

// Words, strings and single punctuation bytes of one line, with comments dropped. Block
// comments nest and run across lines; a rawcode '....' is one string.
void Scanner::tokenize(std::string_view line) {
  tokens_.clear();
  const auto size = static_cast<std::uint32_t>(line.size());
  std::uint32_t at = 0;
  while (at < size) {
    const char byte = line[at];
    if (commentDepth_ > 0) {
      if (byte == '*' && at + 1 < size && line[at + 1] == '/') {
        --commentDepth_;
        at += 2;
      } else if (byte == '/' && at + 1 < size && line[at + 1] == '*') {
        ++commentDepth_;
        at += 2;
      } else if (byte == '/' && at + 1 < size && line[at + 1] == '/') {
        return;  // a line comment inside a block comment hides a */ up to the line end
      } else {
        ++at;
      }
      continue;
    }
    if (isBlankByte(byte)) {
      ++at;
    } else if (byte == '/' && at + 1 < size && line[at + 1] == '/') {
      return;
    } else if (byte == '/' && at + 1 < size && line[at + 1] == '*') {
      // The depth was 0 here, so the first opener sets it to 1; an unclosed comment carries into
      // the next call.
      commentDepth_ = 1;
      at += 2;
    } else if (byte == '"' || byte == '\'') {
      const std::uint32_t begin = at++;
      while (at < size && line[at] != byte) at += line[at] == '\\' ? 2 : 1;
      at = at < size ? at + 1 : size;
      tokens_.push_back(Token{Token::kString, begin, at});
    } else if (isNameByte(byte) || byte == '$') {
      const std::uint32_t begin = at;
      while (at < size && (isNameByte(line[at]) || line[at] == '$')) ++at;
      tokens_.push_back(Token{Token::kWord, begin, at});
    } else {
      // Every other byte becomes its own one-byte token, so a two-byte operator becomes two
      // tokens.
      tokens_.push_back(Token{Token::kPunct, at, at + 1});
      ++at;
    }
  }
}

std::int32_t Scanner::add(std::string_view name, std::uint32_t column, SymbolKind kind,
                          std::string_view detail) {
  // A new symbol's line and lastLine are both the current line; only a block that closes later
  // moves lastLine. The returned id is its position in symbols.
  index_.symbols.push_back(Symbol{std::string(name), kind, number_, column,
                                  static_cast<std::uint32_t>(name.size()), number_,
                                  std::string(trimmed(detail))});
  return static_cast<std::int32_t>(index_.symbols.size() - 1);
}

void Scanner::followBraces(std::int32_t symbol, Brace kind) {
  // Only the first '{' on the line takes `kind` and `symbol`; any later one on the same line is
  // kOther with no symbol, and each '}' closes the innermost open brace.
  bool first = true;
  for (const Token& token : tokens_) {
    if (token.kind != Token::kPunct) continue;
    const char byte = line_[token.begin];
    if (byte == '{') {
      const Brace opened = first ? kind : Brace::kOther;
      braces_.push_back(OpenBrace{opened, first ? symbol : -1});
      if (opened != Brace::kContainer) ++bodyDepth_;
      first = false;
    } else if (byte == '}' && !braces_.empty()) {
      const OpenBrace closed = braces_.back();
      braces_.pop_back();
      if (closed.kind != Brace::kContainer) {
        --bodyDepth_;
      } else if (!containers_.empty()) {
        containers_.pop_back();
        containerIsStruct_.pop_back();
        containerIsBrace_.pop_back();
      }
      if (closed.symbol >= 0) index_.symbols[closed.symbol].lastLine = number_;
    }
  }
}

// The //! lines: text macros and the blocks whose insides are no declarations.
bool Scanner::scanDirective() {
  const std::string_view text = trimmed(line_);
  // Only lines whose first non-blank bytes are //! count. Any such line returns true and is never
  // tokenized, even with an unknown keyword.
  if (text.substr(0, 3) != "//!") return false;
  std::string_view rest = trimmed(text.substr(3));
  const std::size_t wordEnd = rest.find_first_of(" \t");
  const std::string_view keyword = rest.substr(0, wordEnd);
  // Inside a skipped region every line is passed over until a //! line with the matching end word.
  if (mode_ == Mode::kSkipped) {
    if (keyword == skippedEnd_) {
      if (openSymbol_ >= 0) index_.symbols[openSymbol_].lastLine = number_;
      mode_ = Mode::kTop;
      openSymbol_ = -1;
    }
    return true;
  }
  if (keyword == "textmacro" || keyword == "textmacro_once") {
    rest = wordEnd == std::string_view::npos ? std::string_view() : trimmed(rest.substr(wordEnd));
    std::size_t nameEnd = 0;
    while (nameEnd < rest.size() && isNameByte(rest[nameEnd])) ++nameEnd;
    if (nameEnd > 0) {
      // rest views into line_, so the pointer difference is the name's byte column: "//! textmacro
      // ADD" gives 14, and the detail is what follows, such as "takes T".
      const auto column = static_cast<std::uint32_t>(rest.data() - line_.data());
      openSymbol_ =
          add(rest.substr(0, nameEnd), column, SymbolKind::kTextMacro, rest.substr(nameEnd));
    }
    mode_ = Mode::kSkipped;
    skippedEnd_ = "endtextmacro";
  } else if (keyword == "inject" || keyword == "zinc" || keyword == "boa") {
    mode_ = Mode::kSkipped;
    skippedEnd_ = keyword == "inject" ? "endinject" : keyword == "zinc" ? "endzinc" : "endboa";
    // inject, zinc and boa regions have no symbol, so their end sets no lastLine.
    openSymbol_ = -1;
  }
  return true;
}

// One definition after the keyword(s): NAME or <ANY BYTES>, parameters, '=' and the value.
void Scanner::scanDefineEntry(std::size_t first) {
  std::size_t token = first;
  while (isOneOf(word(token), std::array<std::string_view, 2>{"private", "public"})) ++token;
  std::string_view name;
  std::uint32_t column = 0;
  // A <...> name may hold any bytes up to the first '>' after '<': "#define <A.B> = 1" names
  // "<A.B>" at column 8. With no '>', nothing is added.
  if (punct(token, '<')) {
    const std::size_t open = tokens_[token].begin;
    const std::size_t close = line_.find('>', open);
    if (close == std::string_view::npos) return;
    name = line_.substr(open, close + 1 - open);
    column = static_cast<std::uint32_t>(open);
  } else {
    name = word(token);
    if (name.empty()) return;
    column = tokens_[token].begin;
  }
  // The detail is the definition from its name on, NAME(PARAMETERS) = VALUE, up to the last
  // token: a comment behind the value is no part of it.
  const std::size_t equals = line_.find('=', column + name.size());
  // The last token ends before any trailing comment, so "TWICE(x) = x * 2 // doubles" keeps
  // "TWICE(x) = x * 2"; max keeps at least the whole name.
  const std::uint32_t end = std::max<std::uint32_t>(tokens_.back().end, column + name.size());
  const std::int32_t symbol =
      add(name, column, SymbolKind::kDefine, line_.substr(column, end - column));
  // A value in braces runs over lines; its braces are followed like any block's.
  if (equals != std::string_view::npos) followBraces(symbol, Brace::kOther);
}

// `first` is the token after the keyword: 1 after define, 2 after '#' and define.
void Scanner::scanDefine(std::size_t first) {
  if (first >= tokens_.size()) {
    mode_ = Mode::kDefineBlock;  // `define` alone opens a block of definitions
    return;
  }
  scanDefineEntry(first);
}

void Scanner::scanGlobalsLine(std::size_t first) {
  std::size_t token = first;
  while (isOneOf(word(token), kModifiers)) ++token;
  // A line with no word after its modifiers, or one led by a keyword, declares nothing.
  if (word(token).empty() || isOneOf(word(token), kNotATypeWords)) return;
  ++token;  // the type
  if (word(token) == "array") ++token;
  // NAME [= value] [, NAME [= value]]...: commas inside parentheses or brackets belong to a value.
  while (!word(token).empty()) {
    // Each name's detail is the whole declaration line, trimmed.
    add(word(token), tokens_[token].begin, SymbolKind::kGlobal, line_);
    // depth counts open parentheses and brackets, so "B = f(1, 2), C" yields B and C, and "2" is
    // never taken as a name.
    int depth = 0;
    ++token;
    while (token < tokens_.size() && !(depth == 0 && punct(token, ','))) {
      if (punct(token, '(') || punct(token, '[')) ++depth;
      if (punct(token, ')') || punct(token, ']')) --depth;
      ++token;
    }
    // Steps over the comma; at the line end the outer loop stops on the empty word.
    if (token < tokens_.size()) ++token;
  }
}

void Scanner::scanDeclaration() {
  // The checks run in order: preprocessor forms, enum, globals, then modifiers and the keyword;
  // only a line that matches none of them is read as TYPE NAME.
  std::size_t token = 0;
  const std::string_view first = word(0);
  if (first == "define" || first == "#define" || (punct(0, '#') && word(1) == "define")) {
    scanDefine(punct(0, '#') ? 2 : 1);
    return;
  }
  if (first == "include" || (punct(0, '#') && word(1) == "include")) {
    const std::size_t name = punct(0, '#') ? 2 : 1;
    // Only a quoted name counts, and its column and length exclude the quotes: include "lib/a.j"
    // gives lib/a.j at column 9. A string token shorter than two bytes gives length 0.
    if (name < tokens_.size() && tokens_[name].kind == Token::kString) {
      const Token& quoted = tokens_[name];
      const std::uint32_t length =
          quoted.end - quoted.begin >= 2 ? quoted.end - quoted.begin - 2 : 0;
      index_.includes.push_back(IncludeLine{std::string(line_.substr(quoted.begin + 1, length)),
                                            number_, quoted.begin + 1, length});
    }
    return;
  }
  if (first == "enum") {
    // enum A, B    enum(counter) A, B: each name is a define
    token = 1;
    // Skips a parenthesized counter; with no ')', the index passes the end and no names are taken.
    if (punct(token, '(')) {
      while (token < tokens_.size() && !punct(token, ')')) ++token;
      ++token;
    }
    // Every word after that is a define, so "enum(c) RED, GREEN" adds both names while commas are
    // skipped as punctuation.
    for (; token < tokens_.size(); ++token) {
      if (tokens_[token].kind == Token::kWord)
        add(word(token), tokens_[token].begin, SymbolKind::kDefine, "enum");
    }
    return;
  }
  if (first == "globals") {
    mode_ = Mode::kGlobals;
    return;
  }
  while (isOneOf(word(token), kModifiers)) ++token;
  const std::string_view keyword = word(token);
  if (keyword == "function" || keyword == "native" || keyword == "method") {
    // After "operator" the name is the next token; a punctuation operator leaves the word empty
    // and the line unindexed.
    const std::string_view name = word(token + 1) == "operator" ? word(token + 2) : word(token + 1);
    if (name.empty()) return;
    const std::size_t nameToken = word(token + 1) == "operator" ? token + 2 : token + 1;
    const std::int32_t symbol =
        add(name, tokens_[nameToken].begin,
            keyword == "method" ? SymbolKind::kMethod : SymbolKind::kFunction, line_);
    // Natives and methods of a JASS-form interface have no body, so the mode stays kTop; any other
    // function or method hides its lines until endfunction or endmethod.
    if (keyword != "native" && !(keyword == "method" && inInterface_)) {
      mode_ = Mode::kJassBody;
      openSymbol_ = symbol;
    }
    return;
  }
  const bool isStruct = keyword == "struct" || keyword == "module" || keyword == "interface";
  const bool isLibrary = keyword == "library" || keyword == "library_once";
  if (isStruct || isLibrary || keyword == "scope") {
    const std::string_view name = word(token + 1);
    if (name.empty()) return;
    const std::int32_t symbol = add(name, tokens_[token + 1].begin,
                                    isStruct    ? SymbolKind::kStruct
                                    : isLibrary ? SymbolKind::kLibrary
                                                : SymbolKind::kScope,
                                    line_);
    // Any '{' on the line makes the container brace-form; its end then comes from that brace, not
    // from an end keyword.
    bool brace = false;
    for (const Token& each : tokens_)
      brace = brace || (each.kind == Token::kPunct && line_[each.begin] == '{');
    containers_.push_back(symbol);
    containerIsStruct_.push_back(isStruct);
    containerIsBrace_.push_back(brace);
    // Only a JASS-form interface sets inInterface_, which keeps its methods from opening a body.
    if (keyword == "interface" && !brace) inInterface_ = true;
    // The container's own '{', when present, is the first on the line and becomes its kContainer
    // brace.
    followBraces(symbol, Brace::kContainer);
    return;
  }
  // Only the innermost container closes, and only when it is JASS-form; an end keyword inside a
  // brace-form one falls through to the keyword-line case below.
  if (keyword.size() > 3 && keyword.substr(0, 3) == "end" && !containers_.empty() &&
      !containerIsBrace_.back() &&
      (keyword == "endstruct" || keyword == "endmodule" || keyword == "endinterface" ||
       keyword == "endlibrary" || keyword == "endscope")) {
    index_.symbols[containers_.back()].lastLine = number_;
    containers_.pop_back();
    containerIsStruct_.pop_back();
    containerIsBrace_.pop_back();
    if (keyword == "endinterface") inInterface_ = false;
    return;
  }
  // Statement and keyword lines declare nothing, but their braces still count.
  if (keyword.empty() || isOneOf(keyword, kNotATypeWords)) {
    followBraces(-1, Brace::kOther);
    return;
  }
  // TYPE NAME(...) is a Krell function (a method inside a struct); TYPE [array] NAME ... a
  // loose global (a member inside a struct, which is not indexed).
  std::size_t name = token + 1;
  if (word(name) == "array") ++name;
  if (word(name).empty()) {
    followBraces(-1, Brace::kOther);
    return;
  }
  if (punct(name + 1, '(')) {
    const std::int32_t symbol =
        add(word(name), tokens_[name].begin,
            inStruct() ? SymbolKind::kMethod : SymbolKind::kFunction, line_);
    bool brace = false;
    for (const Token& each : tokens_)
      brace = brace || (each.kind == Token::kPunct && line_[each.begin] == '{');
    // Without a '{' on this line, the body may begin on the next one; a method of a JASS-form
    // interface waits for none.
    if (brace) {
      followBraces(symbol, Brace::kBody);
    } else if (!inInterface_) {
      pendingBody_ = symbol;
    }
    return;
  }
  // Inside a struct the member is not indexed, yet its braces still count.
  if (!inStruct()) scanGlobalsLine(token);
  followBraces(-1, Brace::kOther);
}

void Scanner::scanLine(std::string_view line, std::uint32_t number) {
  line_ = line;
  number_ = number;
  // Read before tokenizing changes the depth, so a //! line inside an open block comment is not
  // taken as a directive.
  const bool commentAtStart = commentDepth_ > 0;
  if (!commentAtStart && scanDirective()) return;
  // Skipped lines are never tokenized, so a block comment opened inside a skipped region does not
  // carry out of it.
  if (mode_ == Mode::kSkipped) return;
  tokenize(line);
  // Blank and comment-only lines change nothing, so a pending Krell function still waits past
  // them.
  if (tokens_.empty()) return;
  const std::string_view first = word(0);
  switch (mode_) {
    case Mode::kGlobals:
      if (first == "endglobals") {
        mode_ = Mode::kTop;
      } else {
        scanGlobalsLine(0);
      }
      return;
    // Inside a JASS body only the end line matters; no braces or declarations are read.
    case Mode::kJassBody:
      if (first == "endfunction" || first == "endmethod") {
        if (openSymbol_ >= 0) index_.symbols[openSymbol_].lastLine = number_;
        mode_ = Mode::kTop;
        openSymbol_ = -1;
      }
      return;
    case Mode::kDefineBlock:
      if (first == "enddefine") {
        mode_ = Mode::kTop;
      } else {
        scanDefineEntry(0);
      }
      return;
    case Mode::kSkipped:
    case Mode::kTop:
      break;
  }
  // A pending function takes its body only from a '{' that starts the next tokenized line; any
  // other line drops it and is read normally.
  if (pendingBody_ >= 0) {
    const std::int32_t symbol = pendingBody_;
    pendingBody_ = -1;
    if (punct(0, '{')) {
      followBraces(symbol, Brace::kBody);
      return;
    }
  }
  // Inside a brace body only braces are followed, so locals and statements are never indexed.
  if (bodyDepth_ > 0) {
    followBraces(-1, Brace::kOther);
    return;
  }
  scanDeclaration();
}

void Scanner::finish(std::uint32_t lastLine) {
  // Only brace-opened symbols and the one in openSymbol_ are extended; an unclosed JASS-form
  // container keeps its own line as lastLine.
  for (const OpenBrace& brace : braces_) {
    if (brace.symbol >= 0) index_.symbols[brace.symbol].lastLine = lastLine;
  }
  if (openSymbol_ >= 0) index_.symbols[openSymbol_].lastLine = lastLine;
}

}  // namespace

// ASCII only; '$' is no name byte here, though tokenize lets it into words.
bool isNameByte(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

// A linear scan that returns the first match in file order; the pointer lasts only while symbols
// is unchanged.
const Symbol* SymbolIndex::find(std::string_view name) const {
  for (const Symbol& symbol : symbols) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

SymbolIndex indexSymbols(std::string_view text) {
  SymbolIndex index;
  Scanner scanner(index);
  std::uint32_t number = 0;
  std::size_t start = 0;
  // Looping while start <= size means empty text, and text that ends in a line break, still yield
  // one last empty line.
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    scanner.scanLine(text.substr(start, end - start), number);
    if (end == text.size()) break;
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    ++number;
  }
  // number is now the last line's index, which unclosed blocks take as their lastLine.
  scanner.finish(number);
  return index;
}

}  // namespace qf::lsp
