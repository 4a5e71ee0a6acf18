#include "syntax/statement_rewriter.h"

#include <cstring>

#include "syntax/line_operands.h"
#include "syntax/line_scan.h"

namespace qf {

using namespace syntax;

namespace {

// The areas start with room for a large function's lines and grow when one is larger.
constexpr std::size_t kLineCapacity = 16384;
constexpr std::size_t kPreStatementCapacity = 163840;

// Modifier words that every further declarator of a split declaration repeats.
constexpr std::string_view kRepeatedModifiers[] = {"local ",  "private ",  "public ",
                                                   "static ", "constant ", "debug "};

}  // namespace

// After "qx": A to Z, then two letters and so on, so that any number of them stay distinct
// identifiers.
std::uint32_t indexTemporaryName(std::uint32_t number, char* name) {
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

StatementRewriter::StatementRewriter()
    : line_(kLineCapacity), preStatements_(kPreStatementCapacity), functionName_(64) {}

void StatementRewriter::begin(const std::uint8_t* bufferEnd) {
  bufferEnd_ = bufferEnd;
  line_.clear();
  line_.put(kLf);  // the byte before the line counts as a line start
  preStatements_.clear();
  hasFunctionName_ = false;
  startLine();
}

// --- The statement copier's helpers ---------------------------------------------------------

// Unchanged up to the closing quote; only the function-name marker inside is resolved. The bytes
// between are taken as one run.
std::uint8_t* StatementRewriter::copyString(std::uint8_t* from) {
  std::uint8_t* at = from + 1;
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
        line_.append(from, static_cast<std::size_t>(at - from));
        from = at = putFunctionName(at);
      } else {
        ++at;
      }
      continue;
    }
    if (byte == '"') ++at;  // else the text's NUL: the string runs to the end of the text
    line_.append(from, static_cast<std::size_t>(at - from));
    return at;
  }
}

std::uint8_t* StatementRewriter::putFunctionName(std::uint8_t* marker) {
  const std::uint32_t size = lineSize();
  line_.truncate(size >= 3 ? size - 2 : 1);
  if (hasFunctionName_) line_.append(functionName_.data(), functionName_.size());
  return marker + 2;
}

void StatementRewriter::recordFunctionName(const std::uint8_t* name) {
  const std::uint8_t* end = name;
  while (isIdentifierChar(*end)) ++end;
  functionName_.clear();
  functionName_.append(name, static_cast<std::size_t>(end - name));
  hasFunctionName_ = true;
}

// --- Increments, compound assignments, temporaries ----------------------------------------------

// ++ or -- inside an expression: dropped from the line and recorded. Between two identifier
// characters (`return++j`) a blank takes its place and the operator belongs to the operand after.
void StatementRewriter::increment(std::uint8_t op) {
  if (isIdentifierChar(in_[-1]) && isIdentifierChar(in_[2])) put(' ');
  statement_.increments.push_back(IncrementEntry{lineSize(), op});
  in_ += 2;
}

// Writes "=", the assignment's target again and the operator: the shared start of a compound
// assignment and an increment statement. An index of the target that holds a call is evaluated
// once, before the line.
void StatementRewriter::repeatTarget(std::uint8_t op) {
  in_ += 2;
  std::uint32_t end = lineSize();
  const std::uint32_t start = targetStart(line_, end);
  if (end > start && line_[end - 1] == ']') {
    end = takeIndexTemporaries(start, end, IndexGroups::kAll, preStatements_);
  }
  put('=');
  line_.appendOwn(start, end - start);
  put(op);
}

// +=, -=, *= or /=: the operator opens a parenthesis that the line end closes.
void StatementRewriter::compoundAssignment(std::uint8_t op) {
  repeatTarget(op);
  put('(');
  ++statement_.closeParens;
}

// The increment or decrement marker: "=target+1" ends the statement.
void StatementRewriter::incrementStatement(std::uint8_t op) {
  repeatTarget(op);
  put('1');
  closeLine();
  put("\r\n");
}

// Every index group at the top level of the operand [start, end) that holds a call is evaluated
// once, into an index temporary, and the operand then reads the temporary. With kFirst or kLast
// only that group is looked at. Returns the operand's end, which moves when a temporary's name
// is longer than the index it replaces.
std::uint32_t StatementRewriter::takeIndexTemporaries(std::uint32_t start, std::uint32_t end,
                                                      IndexGroups groups, ByteArea& into) {
  std::uint32_t lastOpen = 0;
  bool seen = false;
  for (std::uint32_t scan = start; scan < end; ++scan) {
    if (line_[scan] != '[') continue;
    const std::uint32_t close = matchingBracket(line_, scan);
    if (close == 0 || close >= end) break;
    if (groups == IndexGroups::kLast) {
      lastOpen = scan;
      seen = true;
    } else if (holdsCall(line_, scan + 1, close)) {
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
  if (seen) {
    const std::uint32_t close = matchingBracket(line_, lastOpen);
    if (holdsCall(line_, lastOpen + 1, close)) end += indexTemporary(lastOpen, close, into);
  }
  return end;
}

// Moves the index between the brackets at `open` and `close` into the next index temporary:
// "set qxA=index" goes to `into`, and the index becomes blanks and the temporary's name. Returns
// how many bytes the line grew by (only a name longer than the index makes room for itself).
std::uint32_t StatementRewriter::indexTemporary(std::uint32_t open, std::uint32_t close,
                                                ByteArea& into) {
  char name[16];
  const std::uint32_t nameLength = indexTemporaryName(statement_.temporaries++, name);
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

// --- The line end -------------------------------------------------------------------------------

StatementRewriter::HiddenLocals StatementRewriter::finishBodyLine(ByteArea& beforeLine) {
  if (!statement_.increments.empty()) resolveIncrements(beforeLine);
  HiddenLocals hidden;
  if (statement_.keyword != StatementLine::Keyword::kNone && statement_.hoisted &&
      lineSize() > 14) {
    hidden = readThroughHiddenLocal();
  }
  statement_.keyword = StatementLine::Keyword::kNone;
  if (statement_.endloopAfterLine) {
    put("endloop\r\n");
    statement_.endloopAfterLine = false;
  }
  return hidden;
}

// Taken last one first.
void StatementRewriter::resolveIncrements(ByteArea& beforeLine) {
  while (!statement_.increments.empty()) {
    const IncrementEntry entry = statement_.increments.back();
    statement_.increments.pop_back();
    const bool prefix = entry.position < lineSize() && isExtendedNameChar(line_[entry.position]);
    if (prefix) {
      prefixIncrement(entry, beforeLine);
    } else {
      postfixIncrement(entry, beforeLine);
    }
  }
}

// "set operand=operand+1" before the line; an index of the operand that holds a call is taken
// into a temporary first.
void StatementRewriter::prefixIncrement(IncrementEntry entry, ByteArea& beforeLine) {
  const std::uint32_t start = entry.position;
  std::uint32_t end = operandEnd(line_, start);
  if (end == start) return;
  end = takeIndexTemporaries(start, end, IndexGroups::kFirst, beforeLine);
  beforeLine.append("set ");
  beforeLine.append(line_.data() + start, end - start);
  beforeLine.put('=');
  beforeLine.append(line_.data() + start, end - start);
  beforeLine.put(entry.op);
  beforeLine.append("1\r\n");
}

// "set operand=operand+1" after the line (an index temporary still goes before it), where the
// line's keyword may have to read the value the line computed through a hidden local
// (readThroughHiddenLocal).
void StatementRewriter::postfixIncrement(IncrementEntry entry, ByteArea& beforeLine) {
  const std::uint32_t end = entry.position;
  const std::uint32_t start = operandStart(line_, end);
  if (end == start) return;
  const std::uint32_t taken = takeIndexTemporaries(start, end, IndexGroups::kLast, beforeLine);
  put("set ");
  line_.appendOwn(start, taken - start);
  put('=');
  line_.appendOwn(start, taken - start);
  put(entry.op);
  put("1\r\n");
  statement_.hoisted = true;
}

// The keyword, padded to 14 bytes when the line was begun, gives way to "set hidden=": the line
// computes its value before the increments after it, and a line after them uses it.
StatementRewriter::HiddenLocals StatementRewriter::readThroughHiddenLocal() {
  std::uint8_t* const line = line_.data() + 1;
  HiddenLocals hidden;
  switch (statement_.keyword) {
    case StatementLine::Keyword::kIf: {
      std::memcpy(line, "set kr_v666_b=", 14);
      const std::uint8_t* const end = line_.data() + lineSize();
      for (std::uint8_t* scan = line_.data() + 15; scan < end; ++scan) {
        if (boundedStartsWith(scan, end, "then\r\n")) {
          std::memset(scan, ' ', 4);
          break;
        }
      }
      put("if kr_v666_b then\r\n");
      hidden.boolean = true;
      break;
    }
    case StatementLine::Keyword::kExitwhen:
      std::memcpy(line, "set kr_v666_b=", 14);
      put("exitwhen kr_v666_b\r\n");
      hidden.boolean = true;
      break;
    case StatementLine::Keyword::kReturn:
      std::memcpy(line, "set kr_v666_r=", 14);
      put("return kr_v666_r\r\n");
      hidden.returned = true;
      break;
    case StatementLine::Keyword::kNone:
      break;
  }
  return hidden;
}

void StatementRewriter::declaratorPrefix(ByteArea& prefix) const {
  const std::uint8_t* const line = line_.data();
  const std::uint8_t* const end = line + lineSize();
  const std::uint8_t* scan = line + statementStart(line_);
  prefix.clear();
  for (bool repeated = true; repeated;) {
    repeated = false;
    for (const std::string_view modifier : kRepeatedModifiers) {
      // Most declarators start with their type: the first byte rules out nearly every modifier.
      if (scan < end && *scan == static_cast<std::uint8_t>(modifier[0]) &&
          boundedStartsWith(scan, end, modifier)) {
        prefix.append(modifier);
        scan += modifier.size();
        repeated = true;
      }
    }
  }
  const std::uint8_t* const type = scan;
  while (scan < end && *scan != ' ') ++scan;
  if (scan < end) {
    ++scan;
    prefix.append(type, static_cast<std::size_t>(scan - type));
    if (boundedStartsWith(scan, end, "array ")) prefix.append("array ");
  }
}

}  // namespace qf
