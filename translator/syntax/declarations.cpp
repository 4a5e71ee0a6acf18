// Everything outside function bodies: top-level and struct member lines, C-like definitions
// turned into vJass headers, loose globals wrapped in globals blocks of their own, declarations
// split one declarator per line, `//!` directive lines with injection blocks, and the
// pass-through regions written back where they stood.

#include "syntax/line_scan.h"
#include "syntax/translator.h"

namespace qf {

using namespace syntax;

namespace {

// Modifier words passed over when a top-level line is classified.
constexpr std::string_view kTopLevelModifiers[] = {"private ", "public ", "constant ", "static "};
// Modifier words that every further declarator of a split declaration repeats.
constexpr std::string_view kRepeatedModifiers[] = {"local ",  "private ",  "public ",
                                                   "static ", "constant ", "debug "};

// Bytes the comma splitter stops at; it passes over everything else.
constexpr ByteSet kSplitterStops = {'\0', '\r', '"', marker::kLead, '(', ')', ','};

// Bytes that decide what a top-level line is, and those the scan must pass over as a whole.
constexpr ByteSet kClassifierStops = {'\0', '\r', '"', marker::kLead, '(', '='};

bool isOperatorFollower(std::uint8_t byte) {
  return byte == '<' || byte == '=' || byte == '!' || byte == '[' || byte == ' ';
}

}  // namespace

// --- Dispatch -------------------------------------------------------------------------------

void SyntaxTranslator::topLevelLine() {
  const std::uint8_t* const at = in_;
  if (keywordAt(at, "else", kBelowSpace) || keywordAt(at, "endif", kBelowSpace) ||
      bufferStartsWith(at, "static if ")) {
    return copyVerbatim();
  }
  if (mode_ & kGlobals) {
    if (keywordAt(at, "endglobals", kUpToSpace)) {
      mode_ &= static_cast<std::uint8_t>(~kGlobals);
      return copyVerbatim();
    }
    return declaration();
  }
  if (keywordAt(at, "globals", kUpToSpace)) {
    mode_ |= kGlobals;
    return copyVerbatim();
  }
  if (keywordAt(at, "endstruct", kUpToSpace) || keywordAt(at, "endmodule", kUpToSpace)) {
    mode_ ^= kStruct;
    return copyVerbatim();
  }
  if (keywordAt(at, "endinterface", kUpToSpace)) {
    mode_ ^= kInterface;
    return copyVerbatim();
  }
  if (mode_ & (kStruct | kInterface)) return memberLine();

  if (keywordAt(at, "library", kUpToSpace) || keywordAt(at, "library_once", kUpToSpace)) {
    if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endlibrary");
    return copyVerbatim();
  }
  if (keywordAt(at, "scope", kUpToSpace)) {
    if (std::uint8_t* const close = findBrace()) writeClosingKeyword(close, "endscope");
    return copyVerbatim();
  }
  if (keywordAt(at, "endlibrary", kUpToSpace) || keywordAt(at, "endscope", kUpToSpace)) {
    return copyVerbatim();
  }

  std::uint8_t* word = in_;
  for (bool skipped = true; skipped;) {
    skipped = false;
    for (const std::string_view modifier : kTopLevelModifiers) {
      if (bufferStartsWith(word, modifier)) {
        word += modifier.size();
        skipped = true;
      }
    }
  }
  if (bufferStartsWith(word, "native ")) {
    for (std::uint8_t* scan = word; !atLineEnd(scan); scan = stepOver(scan)) {
      if (*scan == '(') return cLikeDefinition(in_, scan);
    }
    return copyVerbatim();
  }
  if (bufferStartsWith(word, "function ")) {
    recordFunctionName(word + 9);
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
void SyntaxTranslator::memberLine() {
  if (keywordAt(in_, "delegate", kUpToSpace) || bufferStartsWith(in_, "implement "))
    return copyVerbatim();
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
      recordFunctionName(scan + 7);
      return copyHeader();
    }
  }
}

// --- Copiers --------------------------------------------------------------------------------

// Copies the line unchanged but for fillers, and puts back the blanks around string literals
// that the earlier phases took away: one before each opening quote, one after each closing one.
void SyntaxTranslator::copyVerbatim() {
  for (;;) {
    const std::uint8_t byte = *in_;
    if (byte == 0) break;
    if (isCrLf(in_)) {
      in_ += 2;
      put("\r\n");
      break;
    }
    if (byte == marker::kFiller) {
      ++in_;
    } else if (byte == '"') {
      put(' ');
      copyString();
      put(' ');
    } else if (byte == marker::kLead) {
      if (in_[1] == marker::kBlockOpen || in_[1] == marker::kBlockClose) unknownBlock();
      if (in_[1] == marker::kFunctionName) {
        functionName();
      } else {
        put(byte);
        ++in_;
      }
    } else {
      put(byte);
      ++in_;
    }
  }
  if (mode_ & kFunctionBody) {
    flushBody();
    emitLine();
    resetLine();
  } else {
    flushLine();
  }
}

// Copies a vJass header line (function, method, injection) with the blanks put back after `<`,
// `=`, `>` and `]` unless `=` follows; a header opens a body unless it is an interface's.
void SyntaxTranslator::copyHeader() {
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
        line_.appendShort(in_, plain);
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
      continue;
    }
    if (byte == marker::kLead && (in_[1] == marker::kBlockOpen || in_[1] == marker::kBlockClose)) {
      unknownBlock();
    }
    if (byte == '"') {
      copyString();
      continue;
    }
    if (isMarker(in_, marker::kFunctionName)) {
      functionName();
      continue;
    }
    put(byte);
    ++in_;
    if ((byte == '<' || byte == '=' || byte == '>' || byte == ']') && *in_ != '=') put(' ');
    // Phase 1 keeps no blank between a sign and a word, so `method operator + takes` arrives
    // as `operator+takes`; a header holds no other sign, so the blank goes back after each.
    if ((byte == '+' || byte == '-' || byte == '*' || byte == '/') && isIdentifierChar(*in_)) {
      put(' ');
    }
  }
  put("\r\n");
  flushLine();
  if (mode_ != kInterface) beginBody();
}

// A C-like definition: modifiers, a type, a name and the argument list at `paren`, optionally
// followed by a brace. It becomes a vJass header: "function" (or "method" in a struct or
// interface) name "takes" arguments "returns" type.
void SyntaxTranslator::cLikeDefinition(std::uint8_t* lineStart, std::uint8_t* paren) {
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
  const std::uint32_t size = lineSize();
  const bool native = size >= 8 && std::memcmp(line_.data() + size - 7, "native ", 7) == 0;
  if (!native) put(mode_ & (kStruct | kInterface) ? "method " : "function ");
  appendPart(name, paren);
  recordFunctionName(name);
  put(" takes ");
  if (close == paren + 1) {
    put("nothing");
  } else {
    appendPart(paren + 1, close);
  }
  put(" returns ");
  appendPart(typeStart, typeEnd);
  put("\r\n");

  std::uint8_t* after = close + 1;
  if (isBlockOpen(after) && !(mode_ & kInterface)) {
    writeClosingKeyword(closeOf(after), mode_ & kStruct ? "endmethod" : "endfunction");
    in_ = after + marker::kBlockOpenSize;
    flushLine();
    return beginBody();
  }
  // Nothing else belongs on a definition line; a brace here has no construct to take it.
  for (in_ = after; !atLineEnd(in_); in_ = stepOver(in_)) {
    if (isBlockOpen(in_)) unknownBlock();
  }
  if (*in_) in_ += 2;
  flushLine();
}

// Appends a part of a definition line as it stands, but for fillers and the function-name
// marker; a brace inside it has no construct to take it.
void SyntaxTranslator::appendPart(const std::uint8_t* from, const std::uint8_t* to) {
  while (from < to) {
    if (*from == marker::kFiller) {
      ++from;
    } else if (*from == marker::kLead && from + 1 < to) {
      if (from[1] == marker::kFunctionName) {
        std::uint8_t* const saved = in_;
        in_ = const_cast<std::uint8_t*>(from);
        functionName();
        in_ = saved;
        from += 2;
      } else if (from[1] == marker::kBlockOpen || from[1] == marker::kBlockClose) {
        unknownBlock(from);
      } else {
        put(*from++);
      }
    } else {
      put(*from++);
    }
  }
}

// --- Globals and declarators ------------------------------------------------------------------

// A loose global declaration gets a globals block of its own.
void SyntaxTranslator::globalDeclaration() {
  put("globals\r\n");
  wrapGlobals_ = true;
  declaration();
}

void SyntaxTranslator::declaration() {
  splitDeclarators();
  copyStatement();
}

// Every comma outside parentheses on the declaration line becomes a declarator separator.
void SyntaxTranslator::splitDeclarators() {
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

// The statement copier met a declarator separator: the declaration so far ends here, and the
// next line, which starts at the separator (now a continuation byte), repeats its modifiers and
// type.
void SyntaxTranslator::endDeclarator() {
  const std::uint8_t* const line = line_.data();
  const std::uint32_t size = lineSize();
  std::uint32_t scan = statementStart();
  prefix_.clear();
  for (bool repeated = true; repeated;) {
    repeated = false;
    for (const std::string_view modifier : kRepeatedModifiers) {
      if (size - scan >= modifier.size() &&
          std::memcmp(line + scan, modifier.data(), modifier.size()) == 0) {
        prefix_.append(modifier);
        scan += static_cast<std::uint32_t>(modifier.size());
        repeated = true;
      }
    }
  }
  const std::uint32_t type = scan;
  while (scan < size && line[scan] != ' ') ++scan;
  if (scan < size) {
    ++scan;
    prefix_.append(line + type, scan - type);
    if (size - scan >= 6 && std::memcmp(line + scan, "array ", 6) == 0) prefix_.append("array ");
  }
  *in_ = marker::kContinuationDeclarator;
  closeLine();
  put("\r\n");
  endStatementLine();
}

// A further declarator: the repeated words, then the rest as a statement.
void SyntaxTranslator::continuation() {
  ++in_;
  line_.append(prefix_.data(), prefix_.size());
  copyStatement();
}

// --- Directive lines and regions ----------------------------------------------------------------

// A `//!` line. An injection of main or config is collected like a function body, so that its
// locals come first; `endinject` closes it. An `endinject` with no injection open, also one
// inside a function, is a plain directive line: it must not end a function that it did not open.
void SyntaxTranslator::directiveLine() {
  put("//! ");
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
    body_.append("//! ");
    endFunction();
    resetLine();
  }
  copyVerbatim();
}

// A region marker line: "//! " and the region's source text, unchanged. Inside a function body
// the region joins the body, so the function's text stays in one piece.
void SyntaxTranslator::regionLine() {
  in_ += 2;
  std::uint32_t number = 0;
  bool hasNumber = false;
  while (*in_ >= '0' && *in_ <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(*in_ - '0');
    hasNumber = true;
    ++in_;
  }
  in_ = lineEnd(in_);
  if (*in_) in_ += 2;
  if (!hasNumber || number >= regions_.size()) return;
  const Region& region = regions_.at(number);
  const auto length = static_cast<std::size_t>(region.end - region.start);
  const bool lineEnded = length > 0 && region.end[-1] == kLf;
  if (mode_ & kFunctionBody) {
    emitBody("//! ");
    emit(region.start, length);
    if (!lineEnded) emit("\r\n");
  } else {
    emit("//! ");
    emit(region.start, length);
    if (!lineEnded) emit("\r\n");
  }
}

}  // namespace qf
