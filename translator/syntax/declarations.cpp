// The sweep's lines outside function bodies: top-level and struct member lines, C-like
// definitions turned into vJass headers, loose globals wrapped in globals blocks of their own,
// declarations split one declarator per line, `//!` directive lines with injection blocks, and
// the pass-through regions written back where they stood.

#include "syntax/line_scan.h"
#include "syntax/syntax_sweep.h"

namespace qf {

using namespace syntax;

namespace {

// Modifier words passed over when a top-level line is classified.
constexpr std::string_view kTopLevelModifiers[] = {"private ", "public ", "constant ", "static "};

// Bytes the comma splitter stops at; it passes over everything else.
constexpr ByteSet kSplitterStops = {'\0', '\r', '"', marker::kLead, '(', ')', ','};

// Bytes that decide what a top-level line is, and those the scan must pass over as a whole.
constexpr ByteSet kClassifierStops = {'\0', '\r', '"', marker::kLead, '(', '='};

bool isOperatorFollower(std::uint8_t byte) {
  return byte == '<' || byte == '=' || byte == '!' || byte == '[' || byte == ' ';
}

// The first word after the modifiers at the start of the line at `at`.
std::uint8_t* pastModifiers(std::uint8_t* at) {
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (const std::string_view modifier : kTopLevelModifiers) {
      if (bufferStartsWith(at, modifier)) {
        at += modifier.size();
        skipped = true;
      }
    }
  }
  return at;
}

}  // namespace

// --- Dispatch -------------------------------------------------------------------------------

void SyntaxSweep::topLevelLine() {
  if (blockEdgeLine()) return;
  if (mode_ & (kStruct | kInterface)) return memberLine();
  if (libraryOrScopeLine()) return;
  definitionLine(pastModifiers(in_));
}

// A line that the modes decide on first: a conditional's else or end, a globals block's lines,
// the end of a struct, module or interface. Returns whether the line was one.
bool SyntaxSweep::blockEdgeLine() {
  const std::uint8_t* const at = in_;
  if (keywordAt(at, "else", kBelowSpace) || keywordAt(at, "endif", kBelowSpace) ||
      bufferStartsWith(at, "static if ")) {
    copyVerbatim();
  } else if (mode_ & kGlobals) {
    if (keywordAt(at, "endglobals", kUpToSpace)) {
      mode_ &= static_cast<std::uint8_t>(~kGlobals);
      copyVerbatim();
    } else {
      declaration();
    }
  } else if (keywordAt(at, "globals", kUpToSpace)) {
    mode_ |= kGlobals;
    copyVerbatim();
  } else if (keywordAt(at, "endstruct", kUpToSpace) || keywordAt(at, "endmodule", kUpToSpace)) {
    mode_ ^= kStruct;
    copyVerbatim();
  } else if (keywordAt(at, "endinterface", kUpToSpace)) {
    mode_ ^= kInterface;
    copyVerbatim();
  } else {
    return false;
  }
  return true;
}

// A library or scope line, its brace's close marker becoming the end keyword, or that end
// keyword's line. Returns whether the line was one.
bool SyntaxSweep::libraryOrScopeLine() {
  const std::uint8_t* const at = in_;
  if (keywordAt(at, "library", kUpToSpace) || keywordAt(at, "library_once", kUpToSpace)) {
    if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endlibrary");
  } else if (keywordAt(at, "scope", kUpToSpace)) {
    if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endscope");
  } else if (!keywordAt(at, "endlibrary", kUpToSpace) && !keywordAt(at, "endscope", kUpToSpace)) {
    return false;
  }
  copyVerbatim();
  return true;
}

// A top-level line whose first word after the modifiers is at `word`: a native, a function
// header, a struct, module or interface, another vJass keyword line, a C-like definition or a
// loose global.
void SyntaxSweep::definitionLine(std::uint8_t* word) {
  if (bufferStartsWith(word, "native ")) {
    for (std::uint8_t* scan = word; !atLineEnd(scan); scan = stepOver(scan)) {
      if (*scan == '(') return cLikeDefinition(in_, scan);
    }
    return copyVerbatim();
  }
  if (bufferStartsWith(word, "function ")) {
    rewriter_.recordFunctionName(word + 9);
    if (bufferStartsWith(word + 9, "interface ")) return copyVerbatim();
    return copyHeader();
  }
  struct BlockWord {
    std::string_view word;
    std::string_view closing;
    Mode mode;
  };
  static constexpr BlockWord kBlocks[] = {{"struct", "endstruct", kStruct},
                                          {"module", "endmodule", kStruct},
                                          {"interface", "endinterface", kInterface}};
  for (const BlockWord& block : kBlocks) {
    if (keywordAt(word, block.word, kUpToSpace)) {
      mode_ |= block.mode;
      if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, block.closing);
      return copyVerbatim();
    }
  }
  if (keywordAt(word, "keyword", kUpToSpace) || bufferStartsWith(word, "hook ") ||
      keywordAt(word, "type", kUpToSpace)) {
    return copyVerbatim();
  }
  for (std::uint8_t* scan = word;; scan = stepOver(scan)) {
    while (!kClassifierStops[*scan]) ++scan;
    if (atLineEnd(scan) || *scan == '=') return globalDeclaration();
    if (*scan == '(' && scan != in_) return cLikeDefinition(in_, scan);
  }
}

// A line inside a struct, module or interface.
void SyntaxSweep::memberLine() {
  if (keywordAt(in_, "delegate", kUpToSpace) || bufferStartsWith(in_, "implement ")) {
    return copyVerbatim();
  }
  for (std::uint8_t* scan = in_;; scan = stepOver(scan)) {
    if (atLineEnd(scan) || *scan == '=') return declaration();
    if (*scan == '(') return cLikeDefinition(in_, scan);
    const bool wordStart = scan == in_ || !isIdentifierChar(scan[-1]);
    if (wordStart && bufferStartsWith(scan, "operator") && isOperatorFollower(scan[8])) {
      // An operator's name may hold "=", "<" or "[": its definition starts at the next "(".
      for (std::uint8_t* paren = scan + 8; !atLineEnd(paren); paren = stepOver(paren)) {
        if (*paren == '(') return cLikeDefinition(in_, paren);
      }
      return declaration();
    }
    if (wordStart && keywordAt(scan, "method", kUpToSpace)) {
      rewriter_.recordFunctionName(scan + 7);
      return copyHeader();
    }
  }
}

// --- Copiers --------------------------------------------------------------------------------

// Copies the line unchanged but for fillers, and puts back the blanks around string literals
// that the earlier phases took away: one before each opening quote, one after each closing one.
void SyntaxSweep::copyVerbatim() {
  for (;;) {
    const std::uint8_t byte = *in_;
    if (byte == 0) break;
    if (isCrLf(in_)) {
      in_ += 2;
      rewriter_.put("\r\n");
      break;
    }
    if (byte == marker::kFiller) {
      ++in_;
    } else if (byte == '"') {
      rewriter_.put(' ');
      in_ = rewriter_.copyString(in_);
      rewriter_.put(' ');
    } else if (byte == marker::kLead) {
      if (in_[1] == marker::kBlockOpen || in_[1] == marker::kBlockClose) unknownBlock();
      if (in_[1] == marker::kFunctionName) {
        in_ = rewriter_.putFunctionName(in_);
      } else {
        rewriter_.put(byte);
        ++in_;
      }
    } else {
      rewriter_.put(byte);
      ++in_;
    }
  }
  if (mode_ & kFunctionBody) {
    builder_.flushBody();
    output_.emitLine(rewriter_.line());
    rewriter_.startLine();
  } else {
    flushLine();
  }
}

// Copies a vJass header line (function, method, injection) with the blanks put back after `<`,
// `=`, `>` and `]` unless `=` follows; a header opens a body unless it is an interface's.
void SyntaxSweep::copyHeader() {
  for (;;) {
    // Most of a header is names, blanks, commas and parentheses, copied as they are; the bytes
    // below are the ones with a case of their own (control and marker bytes all lie below the
    // blank). Sixteen at a time while the working buffer lasts.
    if (bufferEnd_ - in_ >= 16) {
      const std::uint32_t plain = bytesBeforeBelowOrAny(
          in_, std::uint8_t{' '}, std::uint8_t{'"'}, std::uint8_t{'<'}, std::uint8_t{'='},
          std::uint8_t{'>'}, std::uint8_t{']'}, std::uint8_t{'+'}, std::uint8_t{'-'},
          std::uint8_t{'*'}, std::uint8_t{'/'});
      if (plain != 0) {
        rewriter_.line().appendShort(in_, plain);
        in_ += plain;
        continue;
      }
    }
    const std::uint8_t byte = *in_;
    if (byte == 0) break;
    if (isCrLf(in_)) {
      in_ += 2;
      break;
    }
    if (byte == marker::kFiller) {
      ++in_;
    } else if (byte == marker::kLead &&
               (in_[1] == marker::kBlockOpen || in_[1] == marker::kBlockClose)) {
      unknownBlock();
    } else if (byte == '"') {
      in_ = rewriter_.copyString(in_);
    } else if (isMarker(in_, marker::kFunctionName)) {
      in_ = rewriter_.putFunctionName(in_);
    } else {
      rewriter_.put(byte);
      ++in_;
      if ((byte == '<' || byte == '=' || byte == '>' || byte == ']') && *in_ != '=') {
        rewriter_.put(' ');
      }
      // Phase 1 keeps no blank between a sign and a word, so `method operator + takes` arrives
      // as `operator+takes`; a header holds no other sign, so the blank goes back after each.
      if ((byte == '+' || byte == '-' || byte == '*' || byte == '/') && isIdentifierChar(*in_)) {
        rewriter_.put(' ');
      }
    }
  }
  rewriter_.put("\r\n");
  flushLine();
  if (mode_ != kInterface) beginBody();
}

// A C-like definition: modifiers, a type, a name and the argument list at `paren`, optionally
// followed by a brace. It becomes a vJass header: "function" (or "method" in a struct or
// interface) name "takes" arguments "returns" type.
void SyntaxSweep::cLikeDefinition(std::uint8_t* lineStart, std::uint8_t* paren) {
  std::uint8_t* name = paren;
  while (name > lineStart && name[-1] != ' ') --name;
  if (name == lineStart) return copyVerbatim();  // no type before the name
  std::uint8_t* const space = name - 1;
  if (space - lineStart >= 8 && bufferStartsWith(space - 8, "operator")) name = space - 8;
  if (name == lineStart) return copyVerbatim();
  const std::uint8_t* const typeEnd = name - 1;
  const std::uint8_t* typeStart = typeEnd;
  while (typeStart > lineStart && typeStart[-1] != ' ') --typeStart;

  // The closing parenthesis; without one the line is no definition.
  std::uint8_t* close = paren;
  for (int depth = 0; !atLineEnd(close); close = stepOver(close)) {
    if (*close == '(') ++depth;
    if (*close == ')' && --depth == 0) break;
  }
  if (*close != ')') return copyVerbatim();

  appendPart(lineStart, typeStart);
  const ByteArea& line = rewriter_.line();
  const std::uint8_t* const lineEnd = line.data() + line.size();
  const bool native =
      line.size() >= 8 && boundedStartsWith(lineEnd - 7, lineEnd, std::string_view("native "));
  if (!native) rewriter_.put(mode_ & (kStruct | kInterface) ? "method " : "function ");
  appendPart(name, paren);
  rewriter_.recordFunctionName(name);
  rewriter_.put(" takes ");
  if (close == paren + 1) {
    rewriter_.put("nothing");
  } else {
    appendPart(paren + 1, close);
  }
  rewriter_.put(" returns ");
  appendPart(typeStart, typeEnd);
  rewriter_.put("\r\n");
  definitionBody(close + 1);
}

// The rest of a definition line after its closing parenthesis at `after`: a brace opens its
// body, whose close marker becomes the end keyword; nothing else belongs there, and a brace
// after anything else has no construct to take it.
void SyntaxSweep::definitionBody(std::uint8_t* after) {
  if (isBlockOpen(after) && !(mode_ & kInterface)) {
    writeClosingKeyword(closeOf(after), mode_ & kStruct ? "endmethod" : "endfunction");
    in_ = after + marker::kBlockOpenSize;
    flushLine();
    return beginBody();
  }
  for (in_ = after; !atLineEnd(in_); in_ = stepOver(in_)) {
    if (isBlockOpen(in_)) unknownBlock();
  }
  if (*in_) in_ += 2;
  flushLine();
}

// Appends a part of a definition line as it stands, but for fillers and the function-name
// marker; a brace inside it has no construct to take it.
void SyntaxSweep::appendPart(const std::uint8_t* from, const std::uint8_t* to) {
  while (from < to) {
    if (*from == marker::kFiller) {
      ++from;
    } else if (*from == marker::kLead && from + 1 < to) {
      if (from[1] == marker::kFunctionName) {
        from = rewriter_.putFunctionName(const_cast<std::uint8_t*>(from));
      } else if (from[1] == marker::kBlockOpen || from[1] == marker::kBlockClose) {
        unknownBlock(from);
      } else {
        rewriter_.put(*from++);
      }
    } else {
      rewriter_.put(*from++);
    }
  }
}

// --- Globals and declarators ------------------------------------------------------------------

// A loose global declaration gets a globals block of its own.
void SyntaxSweep::globalDeclaration() {
  rewriter_.put("globals\r\n");
  wrapGlobals_ = true;
  declaration();
}

void SyntaxSweep::declaration() {
  splitDeclarators();
  statementLine();
}

// Every comma outside parentheses on the declaration line becomes a declarator separator.
void SyntaxSweep::splitDeclarators() {
  int depth = 0;
  for (std::uint8_t* scan = in_;;) {
    // Sixteen bytes at a time where the processor compares them at once, while the working
    // buffer lasts.
    if constexpr (kVectorUnit) {
      while (bufferEnd_ - scan >= 16) {
        const std::uint32_t plain =
            bytesBeforeAny(scan, std::uint8_t{0}, std::uint8_t{'\r'}, std::uint8_t{'"'},
                           marker::kLead, std::uint8_t{'('}, std::uint8_t{')'}, std::uint8_t{','});
        scan += plain;
        if (plain < 16) break;
      }
    }
    while (!kSplitterStops[*scan]) ++scan;
    if (atLineEnd(scan)) return;
    if (*scan == '(') ++depth;
    if (*scan == ')' && depth > 0) --depth;
    if (*scan == ',' && depth == 0) *scan = marker::kDeclaratorSeparator;
    scan = stepOver(scan);
  }
}

// The statement copy met a declarator separator: the declaration so far ends here, and the next
// line, which starts at the separator (now a continuation byte), repeats its modifiers and type.
void SyntaxSweep::endDeclarator() {
  rewriter_.declaratorPrefix(prefix_);
  *in_ = marker::kContinuationDeclarator;
  rewriter_.closeLine();
  rewriter_.put("\r\n");
  endStatementLine();
}

// A further declarator: the repeated words, then the rest as a statement.
void SyntaxSweep::continuation() {
  ++in_;
  rewriter_.line().append(prefix_.data(), prefix_.size());
  statementLine();
}

// --- Directive lines and regions ----------------------------------------------------------------

// A `//!` line. An injection of main or config is collected like a function body, so that its
// locals come first; `endinject` closes it. An `endinject` with no injection open, also one
// inside a function, is a plain directive line: it must not end a function that it did not open.
void SyntaxSweep::directiveLine() {
  rewriter_.put("//! ");
  std::uint8_t* rest = in_ + 3;
  if (*rest == ' ') ++rest;
  in_ = rest;
  if (keywordAt(rest, "inject", kUpToSpace) && !(mode_ & kFunctionBody)) {
    for (std::uint8_t* scan = rest + 6; !atLineEnd(scan); scan = stepOver(scan)) {
      if (isIdentifierChar(scan[-1])) continue;
      if (keywordAt(scan, "main", kUpToSpace) || keywordAt(scan, "config", kUpToSpace)) {
        copyHeader();
        injectionOpen_ = (mode_ & kFunctionBody) != 0;
        return;
      }
    }
    return copyVerbatim();
  }
  if (keywordAt(rest, "endinject", kUpToSpace) && injectionOpen_) {
    builder_.waiting().append("//! ");
    endFunction();
    rewriter_.startLine();
  }
  copyVerbatim();
}

// A region marker line: "//! " and the region's source text, unchanged. Inside a function body
// the region joins the body, so the function's text stays in one piece.
void SyntaxSweep::regionLine() {
  in_ += 2;
  std::uint32_t number = 0;
  bool hasNumber = false;
  while (*in_ >= '0' && *in_ <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(*in_ - '0');
    hasNumber = true;
    ++in_;
  }
  skipLine();
  if (!hasNumber || number >= regions_.size()) return;
  const Region& region = regions_.at(number);
  const auto length = static_cast<std::size_t>(region.end - region.start);
  const bool lineEnded = length > 0 && region.end[-1] == kLf;
  if (mode_ & kFunctionBody) {
    builder_.emitBody("//! ");
  } else {
    output_.emit("//! ");
  }
  output_.emit(region.start, length);
  if (!lineEnded) output_.emit("\r\n");
}

}  // namespace qf
