// Statements and expressions inside function bodies: the statement copier, automatic `set`,
// `call` and `local`, increments anywhere in an expression, increment statements, compound
// assignments with their index temporaries, and the rewrite of `if`, `exitwhen` and `return`
// lines whose expression holds a post-increment.
//
// Increments are resolved at the line end from the positions recorded while the line was
// copied, without parsing the line again: a recorded position that holds an extended name
// character starts the operand of a prefix increment, anything else ends the operand of a
// postfix one.

#include <bit>
#include <cstring>

#include "core/error_record.h"
#include "syntax/line_scan.h"
#include "syntax/translator.h"

namespace qf {

using namespace syntax;

namespace {

// The name of index temporary `number` of a line, after "qx": A to Z, then two letters and so
// on, so that any number of them stay distinct identifiers.
std::uint32_t temporaryName(std::uint32_t number, char* name) {
  char letters[8];
  std::uint32_t count = 0;
  letters[count++] = static_cast<char>('A' + number % 26);
  for (number /= 26; number > 0; number = (number - 1) / 26) {
    letters[count++] = static_cast<char>('A' + (number - 1) % 26);
  }
  name[0] = 'q';
  name[1] = 'x';
  for (std::uint32_t index = 0; index < count; ++index)
    name[2 + index] = letters[count - 1 - index];
  return 2 + count;
}

// Bytes the statement copier writes as they are, whatever stands around them.
constexpr ByteSet kCopiedAsIs =
    ByteSet::range(' ', 0xFF).without({'|', '&', '!', '+', '-', '*', '/', '"'});

// Bytes at which the automatic statement's scan looks closer; letters only matter once a blank
// has been seen before any bracket or parenthesis.
constexpr ByteSet kAutomaticStops = {'\0', '\r', '"', marker::kLead, '(', '=', '+', '-', ' ', '['};
constexpr ByteSet kAutomaticStopsAndLetters = kAutomaticStops | ByteSet::where(isLetter);

}  // namespace

std::uint32_t indexTemporaryName(std::uint32_t number, char* name) {
  return temporaryName(number, name);
}

// --- The statement copier -----------------------------------------------------------------------

// Copies the line at the input position into the line buffer, rewriting operators, up to the
// end of the line; then hands the line on.
void SyntaxTranslator::copyStatement() {
  std::uint8_t* run = in_;
  // The bytes from the input position to `run` are copied as they are when a byte that needs
  // more comes. Most of a statement is such a run: names and numbers, and the operators that
  // stay as they are, which are decided on the spot and do not end it.
  const auto takeRun = [&] {
    const auto count = static_cast<std::size_t>(run - in_);
    if (count <= 16 && in_ + 16 <= bufferEnd_) {
      line_.appendShort(in_, count);
    } else {
      line_.append(in_, count);
    }
    in_ = run;
  };
  for (;;) {
    // Four bytes are looked up at a time: the text's NUL ends every run, and the gap behind
    // text 2 keeps the three bytes after it readable.
    while (kCopiedAsIs[run[0]] & kCopiedAsIs[run[1]] & kCopiedAsIs[run[2]] & kCopiedAsIs[run[3]]) {
      run += 4;
    }
    while (kCopiedAsIs[*run]) ++run;
    const std::uint8_t byte = *run;
    switch (byte) {
      case 0:
        takeRun();
        closeLine();
        if (statement_.thenAtTextEnd) put(" then");
        if (wrapGlobals_) {
          put("\r\nendglobals");
          wrapGlobals_ = false;
        }
        if (loopEndAtTextEnd_) {
          put("\r\n");
          statement_.endloopAfterLine = true;
          loopEndAtTextEnd_ = false;
        }
        return endStatementLine();
      case kCr:
        if (run[1] == kLf) {
          takeRun();
          in_ += 2;
          closeLine();
          put("\r\n");
          if (wrapGlobals_) {
            put("endglobals\r\n");
            wrapGlobals_ = false;
          }
          return endStatementLine();
        }
        ++run;
        break;
      case '|':
      case '&':
        if (run[1] == byte) {
          takeRun();
          put(byte == '|' ? " or " : " and ");
          in_ += 2;
          run = in_;
        } else {
          ++run;
        }
        break;
      case '!':
        if (run[1] == '=') {
          run += 2;
        } else {
          takeRun();
          put(" not ");
          run = ++in_;
        }
        break;
      case '+':
      case '-':
        if (run[1] == byte) {
          takeRun();
          increment(byte);
          run = in_;
        } else if (run[1] == '=') {
          takeRun();
          compoundAssignment(byte);
          run = in_;
        } else {
          ++run;
        }
        break;
      case '*':
      case '/':
        if (run[1] == '=') {
          takeRun();
          compoundAssignment(byte);
          run = in_;
        } else {
          ++run;
        }
        break;
      case '"':
        takeRun();
        copyString();
        run = in_;
        break;
      case marker::kDeclaratorSeparator:
        takeRun();
        return endDeclarator();
      case marker::kFiller: {  // a run of them, where a block marker stood: nothing to write
        takeRun();
        // Eight at a time while the working buffer lasts: a block-close line leaves fourteen.
        // The first of eight bytes that is no filler is found from the bits that differ.
        constexpr std::uint64_t kEightFillers = 0x0101010101010101ull * marker::kFiller;
        std::uint8_t* at = in_ + 1;
        for (;;) {
          if (bufferEnd_ - at < 8) {
            while (*at == marker::kFiller) ++at;
            break;
          }
          std::uint64_t eight;
          std::memcpy(&eight, at, 8);
          const std::uint64_t other = eight ^ kEightFillers;
          if (other == 0) {
            at += 8;
            continue;
          }
          if constexpr (std::endian::native == std::endian::little) {
            at += std::countr_zero(other) / 8;
          } else {
            at += std::countl_zero(other) / 8;
          }
          break;
        }
        in_ = run = at;
        break;
      }
      case marker::kLead:
        takeRun();
        switch (in_[1]) {
          case marker::kThen:
            in_ += 2;
            closeLine();
            put(" then\r\n");
            return endStatementLine();
          case marker::kLoopEnd:
            in_ += 2;
            closeLine();
            put("\r\n");
            statement_.endloopAfterLine = true;
            return endStatementLine();
          case marker::kFunctionName:
            functionName();
            break;
          case marker::kBlockOpen:
          case marker::kBlockClose:
            unknownBlock();
          default:  // the increment and decrement markers, and any other pair like the latter
            incrementStatement(in_[1] == marker::kIncrement ? '+' : '-');
            return endStatementLine();
        }
        run = in_;
        break;
      default:  // a control byte of no meaning here
        ++run;
        break;
    }
  }
}

// Closes what the line still has open before its line end: compound assignments' parentheses.
void SyntaxTranslator::closeLine() {
  for (; statement_.closeParens > 0; --statement_.closeParens) put(')');
}

// A string literal, unchanged up to its closing quote; only the function-name marker inside is
// resolved. The bytes between are taken as one run.
void SyntaxTranslator::copyString() {
  std::uint8_t* at = in_ + 1;
  for (;;) {
    // The bytes at which the copier looks closer; the others go sixteen at a time.
    at = findFirstOf(at, bufferEnd_, '\0', '"', '\\', marker::kLead);
    const std::uint8_t byte = *at;
    if (byte == '\\') {  // taken together with the byte after it
      at += at[1] != 0 ? 2 : 1;
      continue;
    }
    if (byte == marker::kLead) {
      if (at[1] == marker::kFunctionName) {
        line_.append(in_, static_cast<std::size_t>(at - in_));
        in_ = at;
        functionName();
        at = in_;
      } else {
        ++at;
      }
      continue;
    }
    if (byte == '"') ++at;  // else the text's NUL: the string runs to the end of the text
    line_.append(in_, static_cast<std::size_t>(at - in_));
    in_ = at;
    return;
  }
}

// FUNCNAME: the two placeholder letters before the marker give way to the name of the function
// being translated.
void SyntaxTranslator::functionName() {
  in_ += 2;
  const std::uint32_t size = lineSize();
  line_.truncate(size >= 3 ? size - 2 : 1);
  if (hasFunctionName_) line_.append(functionName_.data(), functionName_.size());
}

// The name at `name`: its identifier characters.
void SyntaxTranslator::recordFunctionName(const std::uint8_t* name) {
  const std::uint8_t* end = name;
  while (isIdentifierChar(*end)) ++end;
  functionName_.clear();
  functionName_.append(name, static_cast<std::size_t>(end - name));
  hasFunctionName_ = true;
}

// --- Automatic statements -----------------------------------------------------------------------

// A body line that begins with no keyword: an assignment gets "set ", a call "call ", a type and
// a name "local "; an operand followed by ++ or -- and nothing else is an increment statement.
void SyntaxTranslator::automaticStatement() {
  bool space = false, bracket = false, paren = false;
  for (std::uint8_t* scan = in_ + 1;;) {
    const auto& stops = space && !bracket && !paren ? kAutomaticStopsAndLetters : kAutomaticStops;
    while (!stops[*scan]) ++scan;
    const std::uint8_t byte = *scan;
    // A brace ends what the line says about itself: text after it belongs to the next line.
    if (atLineEnd(scan) || isBlockOpen(scan)) {
      if (paren) put("call ");
      return copyStatement();
    }
    if (byte == '"') {
      scan = skipString(scan);
      continue;
    }
    switch (byte) {
      case '(':
        paren = true;
        break;
      case '=':
        if (scan[1] == '=') {
          scan += 2;
          continue;
        }
        if (scan[-1] != '<' && scan[-1] != '>' && scan[-1] != '!') {
          put("set ");
          return copyStatement();
        }
        break;
      case '+':
      case '-':
        if (scan[1] == byte &&
            (atLineEnd(scan + 2) || (scan[2] == marker::kFiller && scan[3] == marker::kFiller))) {
          scan[0] = marker::kLead;
          scan[1] = byte == '+' ? marker::kIncrement : marker::kDecrement;
          put("set ");
          return copyStatement();
        }
        break;
      case ' ':
        space = true;
        break;
      case '[':
        bracket = true;
        break;
      default:
        if (isLetter(byte) && space && !bracket && !paren) {
          put("local ");
          return declaration();
        }
        break;
    }
    ++scan;
  }
}

// A line that begins with ++ or --: the operand moves two bytes to the left and the operator
// follows it, so the line reads as the postfix form.
void SyntaxTranslator::incrementStatementLine() {
  const std::uint8_t op = in_[0];
  std::uint8_t* end = in_ + 2;
  for (;;) {
    while (isExtendedNameChar(*end)) ++end;
    if (*end != '[') break;
    int depth = 0;
    while (*end != 0 && !isCrLf(end)) {
      if (*end == '"') {
        end = skipString(end);
        continue;
      }
      if (*end == '[') ++depth;
      if (*end == ']' && --depth == 0) {
        ++end;
        break;
      }
      ++end;
    }
    if (depth != 0) break;
  }
  std::memmove(in_, in_ + 2, static_cast<std::size_t>(end - in_ - 2));
  end[-2] = op;
  end[-1] = op;
  automaticStatement();
}

// --- Increments, compound assignments, temporaries ----------------------------------------------

// ++ or -- inside an expression: dropped from the line and recorded. Between two identifier
// characters (`return++j`) a blank takes its place and the operator belongs to the operand after.
void SyntaxTranslator::increment(std::uint8_t op) {
  if (isIdentifierChar(in_[-1]) && isIdentifierChar(in_[2])) put(' ');
  statement_.increments.push_back(IncrementEntry{lineSize(), op});
  in_ += 2;
}

// Start of the statement being built: the byte after the last line end in the line buffer. Most
// lines hold none but byte 0, and memchr finds that out faster than a byte loop backwards.
std::uint32_t SyntaxTranslator::statementStart() const {
  const std::uint8_t* const line = line_.data();
  const std::uint8_t* const end = line + lineSize();
  const std::uint8_t* start = line + 1;
  while (const void* const lf = std::memchr(start, kLf, static_cast<std::size_t>(end - start))) {
    start = static_cast<const std::uint8_t*>(lf) + 1;
  }
  return static_cast<std::uint32_t>(start - line);
}

// Start of an assignment's target that ends at `end`: after the statement's "set ", or, in a
// statement without one, the operand right before `end`.
std::uint32_t SyntaxTranslator::targetStart(std::uint32_t end) const {
  const std::uint32_t start = statementStart();
  if (end - start >= 4 && std::memcmp(line_.data() + start, "set ", 4) == 0) return start + 4;
  return operandStart(end);
}

// The operand that ends at `end`: extended name characters and bracketed index groups.
std::uint32_t SyntaxTranslator::operandStart(std::uint32_t end) const {
  std::uint32_t start = end;
  for (;;) {
    const std::uint8_t byte = line_[start - 1];
    if (isExtendedNameChar(byte)) {
      --start;
    } else if (byte == ']') {
      int depth = 0;
      std::uint32_t scan = start - 1;
      for (;; --scan) {
        const std::uint8_t inside = line_[scan];
        if (inside == ']') ++depth;
        if (inside == '[' && --depth == 0) break;
        if (inside == kLf) return start;  // unbalanced: the operand stops before the group
      }
      start = scan;
    } else {
      return start;
    }
  }
}

// The operand that starts at `start`.
std::uint32_t SyntaxTranslator::operandEnd(std::uint32_t start) const {
  const std::uint32_t size = lineSize();
  std::uint32_t end = start;
  for (;;) {
    while (end < size && isExtendedNameChar(line_[end])) ++end;
    if (end == size || line_[end] != '[') return end;
    const std::uint32_t close = matchingBracket(end);
    if (close == 0) return end;
    end = close + 1;
  }
}

// The `]` that closes the `[` at `open` in the line buffer, or 0 when the line has none.
std::uint32_t SyntaxTranslator::matchingBracket(std::uint32_t open) const {
  const std::uint32_t size = lineSize();
  int depth = 0;
  for (std::uint32_t scan = open; scan < size; ++scan) {
    const std::uint8_t byte = line_[scan];
    if (byte == '"') {
      for (++scan; scan < size && line_[scan] != '"'; ++scan) {
        if (line_[scan] == '\\') ++scan;
      }
      continue;
    }
    if (byte == kLf) return 0;
    if (byte == '[') ++depth;
    if (byte == ']' && --depth == 0) return scan;
  }
  return 0;
}

// Whether the line buffer holds a call (a "(" right after an identifier character) in
// [from, to).
bool SyntaxTranslator::holdsCall(std::uint32_t from, std::uint32_t to) const {
  for (std::uint32_t scan = from; scan < to; ++scan) {
    if (line_[scan] == '(' && scan > 0 && isIdentifierChar(line_[scan - 1])) return true;
  }
  return false;
}

// Every index group at the top level of the operand [start, end) that holds a call is evaluated
// once, into an index temporary, and the operand then reads the temporary. With kFirst or kLast
// only that group is looked at. Returns the operand's end, which moves when a
// temporary's name is longer than the index it replaces.
std::uint32_t SyntaxTranslator::takeIndexTemporaries(std::uint32_t start, std::uint32_t end,
                                                     IndexGroups groups, ByteArea& into) {
  std::uint32_t open = 0, lastOpen = 0;
  bool seen = false;
  for (std::uint32_t scan = start; scan < end; ++scan) {
    if (line_[scan] != '[') continue;
    const std::uint32_t close = matchingBracket(scan);
    if (close == 0 || close >= end) break;
    if (groups == IndexGroups::kLast) {
      lastOpen = scan;
      seen = true;
    } else if (holdsCall(scan + 1, close)) {
      const std::uint32_t grown = indexTemporary(scan, close, into);
      end += grown;
      scan = close + grown;
      if (groups == IndexGroups::kFirst) return end;
      continue;
    } else if (groups == IndexGroups::kFirst) {
      return end;
    }
    scan = close;
  }
  open = lastOpen;
  if (seen) {
    const std::uint32_t close = matchingBracket(open);
    if (holdsCall(open + 1, close)) end += indexTemporary(open, close, into);
  }
  return end;
}

// Moves the index between the brackets at `open` and `close` into the next index temporary:
// "set qxA=index" goes to `into`, and the index becomes blanks and the temporary's name. Returns
// how many bytes the line grew by (only a name longer than the index makes room for itself).
std::uint32_t SyntaxTranslator::indexTemporary(std::uint32_t open, std::uint32_t close,
                                               ByteArea& into) {
  char name[16];
  const std::uint32_t nameLength = temporaryName(statement_.temporaries++, name);
  into.append("set ");
  into.append(reinterpret_cast<const std::uint8_t*>(name), nameLength);
  into.put('=');
  into.append(line_.data() + open + 1, close - open - 1);
  into.append("\r\n");

  std::uint32_t indexLength = close - open - 1;
  std::uint32_t grown = 0;
  if (indexLength < nameLength) {
    grown = nameLength - indexLength;
    line_.openGap(open + 1, grown);
    for (IncrementEntry& entry : statement_.increments) {
      if (entry.position > open) entry.position += grown;
    }
    indexLength = nameLength;
  }
  std::memset(line_.data() + open + 1, ' ', indexLength - nameLength);
  std::memcpy(line_.data() + open + 1 + indexLength - nameLength, name, nameLength);
  return grown;
}

// Writes "=", the assignment's target again and the operator: the shared start of a compound
// assignment and an increment statement. An index of the target that holds a call is evaluated
// once, before the line.
void SyntaxTranslator::repeatTarget(std::uint8_t op) {
  in_ += 2;
  std::uint32_t end = lineSize();
  const std::uint32_t start = targetStart(end);
  if (end > start && line_[end - 1] == ']') {
    end = takeIndexTemporaries(start, end, IndexGroups::kAll, preStatements_);
  }
  put('=');
  line_.appendOwn(start, end - start);
  put(op);
}

// +=, -=, *= or /=: the operator opens a parenthesis that the line end closes.
void SyntaxTranslator::compoundAssignment(std::uint8_t op) {
  repeatTarget(op);
  put('(');
  ++statement_.closeParens;
}

// The increment or decrement marker: "=target+1" ends the statement.
void SyntaxTranslator::incrementStatement(std::uint8_t op) {
  repeatTarget(op);
  put('1');
  closeLine();
  put("\r\n");
}

// --- The line end ---------------------------------------------------------------------------

// Each increment of the line becomes a statement: a prefix one before the line, a postfix one
// after it; taken last one first.
void SyntaxTranslator::resolveIncrements() {
  while (!statement_.increments.empty()) {
    const IncrementEntry entry = statement_.increments.back();
    statement_.increments.pop_back();
    std::uint32_t start, end;
    const bool prefix = entry.position < lineSize() && isExtendedNameChar(line_[entry.position]);
    if (prefix) {
      start = entry.position;
      end = operandEnd(start);
      if (end == start) continue;
      end = takeIndexTemporaries(start, end, IndexGroups::kFirst, body_);
      body_.append("set ");
      body_.append(line_.data() + start, end - start);
      body_.put('=');
      body_.append(line_.data() + start, end - start);
      body_.put(entry.op);
      body_.append("1\r\n");
    } else {
      end = entry.position;
      start = operandStart(end);
      if (end == start) continue;
      end = takeIndexTemporaries(start, end, IndexGroups::kLast, body_);
      put("set ");
      line_.appendOwn(start, end - start);
      put('=');
      line_.appendOwn(start, end - start);
      put(entry.op);
      put("1\r\n");
      statement_.hoisted = true;
    }
  }
}

// The end of a line that went through the statement copier. Outside a function body the line
// goes to text 3; inside one its increments, keyword rewrite and temporaries are resolved and it
// is delivered to the function's areas.
void SyntaxTranslator::endStatementLine() {
  if (!(mode_ & kFunctionBody)) {
    statement_.increments.clear();
    return flushLine();
  }
  if (line_[lineSize() - 1] != kLf) put("\r\n");  // the text's last line
  // Most lines recorded nothing and find nothing waiting: they go to text 3 as they stand.
  if (statement_.increments.empty() && statement_.temporaries == 0 &&
      !statement_.endloopAfterLine && preStatements_.empty() && body_.empty() &&
      !startsWithLocal()) {
    statement_.keyword = Keyword::kNone;
    return emitLine();
  }
  if (!statement_.increments.empty()) resolveIncrements();
  if (statement_.keyword != Keyword::kNone && statement_.hoisted && lineSize() > 14) {
    std::uint8_t* const line = line_.data() + 1;
    switch (statement_.keyword) {
      case Keyword::kIf: {
        std::memcpy(line, "set kr_v666_b=", 14);
        for (std::uint32_t scan = 15; scan + 6 <= lineSize(); ++scan) {
          if (std::memcmp(line_.data() + scan, "then\r\n", 6) == 0) {
            std::memset(line_.data() + scan, ' ', 4);
            break;
          }
        }
        put("if kr_v666_b then\r\n");
        needBoolean_ = true;
        break;
      }
      case Keyword::kExitwhen:
        std::memcpy(line, "set kr_v666_b=", 14);
        put("exitwhen kr_v666_b\r\n");
        needBoolean_ = true;
        break;
      case Keyword::kReturn:
        std::memcpy(line, "set kr_v666_r=", 14);
        put("return kr_v666_r\r\n");
        needReturn_ = true;
        break;
      case Keyword::kNone:
        break;
    }
  }
  statement_.keyword = Keyword::kNone;
  if (statement_.endloopAfterLine) {
    put("endloop\r\n");
    statement_.endloopAfterLine = false;
  }
  deliverLine();
  if (statement_.temporaries > temporariesUsed_) temporariesUsed_ = statement_.temporaries;
  statement_.temporaries = 0;
}

}  // namespace qf
