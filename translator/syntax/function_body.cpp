// Function bodies: every line of a body goes to text 3 as it is finished, behind the header
// line; when the function ends, the temporaries' declarations and the local declarations met
// after the first statement are put in front of the statements, as JASS wants them. Locals
// declared before any statement are written in place and need no move, so a function without
// temporaries and late locals is written once. A declaration met after the first statement
// stays a declaration; its initialiser stays with it only when it is a constant expression,
// and otherwise becomes an assignment where the declaration stood.

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "syntax/line_scan.h"
#include "syntax/translator.h"

namespace qf {

using namespace syntax;

namespace {

// Names an initialiser may use and still stay in a moved declaration.
constexpr std::string_view kSafeWords[] = {
    "true",      "false",        "function",   "Player",     "GetRandomInt", "GetRandomReal",
    "Deg2Rad",   "Rad2Deg",      "Sin",        "Cos",        "Tan",          "Asin",
    "Acos",      "Atan",         "Atan2",      "SquareRoot", "Pow",          "I2R",
    "R2I",       "I2S",          "R2S",        "R2SW",       "S2I",          "S2R",
    "SubString", "StringLength", "StringCase", "Condition",  "Filter",
};

// For each length below 32, bit i is set when safe word i has that many letters: most names in
// an initialiser (a local, a parameter) have a length no safe word has and need no compare, and
// the others are compared only with the few safe words of their length.
static_assert(std::size(kSafeWords) <= 32);
constexpr std::array<std::uint32_t, 32> kSafeWordsOfLength = [] {
  std::array<std::uint32_t, 32> words{};
  for (std::size_t index = 0; index < std::size(kSafeWords); ++index) {
    words[kSafeWords[index].size()] |= 1u << index;
  }
  return words;
}();

bool isSafeWord(const std::uint8_t* word, std::size_t length) {
  if (length >= 32) return false;
  for (std::uint32_t words = kSafeWordsOfLength[length]; words != 0; words &= words - 1) {
    const std::string_view safe = kSafeWords[std::countr_zero(words)];
    if (static_cast<std::uint8_t>(safe[0]) == word[0] &&
        std::memcmp(safe.data(), word, length) == 0) {
      return true;
    }
  }
  return false;
}

// Whether the initialiser [from, to) holds only safe words, numbers, string literals and
// operators.
bool constantInitialiser(const std::uint8_t* from, const std::uint8_t* to) {
  for (const std::uint8_t* scan = from; scan < to;) {
    const std::uint8_t byte = *scan;
    if (byte == '"') {
      for (++scan; scan < to && *scan != '"'; ++scan) {
        if (*scan == '\\') ++scan;
      }
      ++scan;
    } else if (byte >= '0' && byte <= '9') {
      for (++scan; scan < to && isIdentifierChar(*scan); ++scan) {
      }
    } else if (isIdentifierChar(byte)) {
      const std::uint8_t* const word = scan;
      for (++scan; scan < to && isIdentifierChar(*scan); ++scan) {
      }
      if (!isSafeWord(word, static_cast<std::size_t>(scan - word))) return false;
    } else {
      ++scan;
    }
  }
  return true;
}

}  // namespace

// The header line has just been written to text 3: the function's text will go right behind it.
void SyntaxTranslator::beginBody() {
  headerEnd_ = out_;
  localsEnd_ = out_;
  locals_.clear();
  body_.clear();
  mode_ |= kFunctionBody;
}

// Statements of the body go to text 3, behind what the body area still holds.
void SyntaxTranslator::emitBody(const std::uint8_t* bytes, std::size_t count) {
  flushBody();
  emit(bytes, count);
}

void SyntaxTranslator::flushBody() {
  if (body_.empty()) return;
  emit(body_.data(), body_.size());
  body_.clear();
}

// A body line that went through the statement copier and the line end: its statements before
// it are in the body already; the line buffer holds the line and what follows it.
void SyntaxTranslator::deliverLine() {
  if (!preStatements_.empty()) {
    emitBody(preStatements_.data(), preStatements_.size());
    preStatements_.clear();
  }
  const std::uint32_t size = lineSize();
  if (startsWithLocal()) {
    const void* const lf = std::memchr(line_.data() + 1, kLf, size - 1);
    const std::uint32_t lineEnd =
        lf ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(lf) - line_.data()) + 1
           : size;
    deliverLocal(lineEnd);
    if (lineEnd < size) emitBody(line_.data() + lineEnd, size - lineEnd);
  } else {
    flushBody();
    emitLine();
  }
}

// The locals rule for the declaration line_[1, lineEnd), which ends with CR LF.
void SyntaxTranslator::deliverLocal(std::uint32_t lineEnd) {
  const std::uint8_t* const line = line_.data() + 1;
  const std::uint8_t* const end = line_.data() + lineEnd;
  if (!bodyStarted()) {
    // No statement yet: the declaration's place in text 3 is final.
    emit(line, static_cast<std::size_t>(end - line));
    localsEnd_ = out_;
    return;
  }
  const std::uint8_t* equals = line;
  while (equals < end && *equals != '=') ++equals;
  if (equals == end) {
    locals_.append(line, static_cast<std::size_t>(end - line));
    return;
  }
  const std::uint8_t* const valueEnd = end - 2;  // before the CR LF
  if (constantInitialiser(equals + 1, valueEnd)) {
    locals_.append(line, static_cast<std::size_t>(end - line));
    return;
  }
  locals_.append(line, static_cast<std::size_t>(equals - line));
  locals_.append("\r\n");
  const std::uint8_t* name = equals;
  while (name > line && name[-1] != ' ') --name;
  body_.append("set ");
  body_.append(name, static_cast<std::size_t>(end - name));
}

// Puts `declarations` in front of the function's text in text 3 and the late locals between
// its leading locals and its statements: [declarations][leading locals][late locals][body].
// Everything goes to the end first, which checks the room and moves the end; then the
// statements and the leading locals move up and both parts are copied into the gaps.
void SyntaxTranslator::insertDeclarations(const std::uint8_t* declarations, std::size_t count) {
  const std::size_t late = locals_.size();
  if (count + late == 0) return;
  if (count > 0) emit(declarations, count);
  if (late > 0) emit(locals_.data(), late);
  const auto bodyEnd = static_cast<Position>(out_ - count - late);  // emit may move text 3
  std::uint8_t* const text = buffer_.data();
  std::memmove(text + localsEnd_ + count + late, text + localsEnd_, bodyEnd - localsEnd_);
  std::memmove(text + headerEnd_ + count, text + headerEnd_, localsEnd_ - headerEnd_);
  if (count > 0) std::memcpy(text + headerEnd_, declarations, count);
  if (late > 0) std::memcpy(text + localsEnd_ + count, locals_.data(), late);
  localsEnd_ += static_cast<Position>(count + late);
  locals_.clear();
}

// The function's text goes behind its header line: the temporaries' declarations, the locals,
// the statements. Its end line is then copied by the caller.
void SyntaxTranslator::endFunction() {
  flushBody();
  ByteArea& declarations = declarations_;
  declarations.clear();
  if (needReturn_) {
    // Typed with the header's last word, the function's return type. The header line is found
    // only here, in the few functions that need it; text 3 up to its end is as it was written.
    const std::uint8_t* const text = buffer_.data();
    Position headerLine = headerEnd_;
    if (headerLine >= outStart_ + 2) headerLine -= 2;  // back over the header's own CR LF
    while (headerLine > outStart_ && text[headerLine - 1] != kLf) --headerLine;
    Position wordEnd = headerEnd_;
    while (wordEnd > headerLine && (text[wordEnd - 1] == kCr || text[wordEnd - 1] == kLf)) {
      --wordEnd;
    }
    Position word = wordEnd;
    while (word > headerLine && text[word - 1] != ' ') --word;
    declarations.append("local ");
    declarations.append(text + word, wordEnd - word);
    declarations.append(" kr_v666_r\r\n");
    needReturn_ = false;
  }
  if (needBoolean_) {
    declarations.append("local boolean kr_v666_b\r\n");
    needBoolean_ = false;
  }
  for (std::uint32_t number = temporariesUsed_; number-- > 0;) {
    char name[16];
    const std::uint32_t length = indexTemporaryName(number, name);
    declarations.append("local integer ");
    declarations.append(reinterpret_cast<const std::uint8_t*>(name), length);
    declarations.append("\r\n");
  }
  temporariesUsed_ = 0;
  insertDeclarations(declarations.data(), declarations.size());
  locals_.clear();
  body_.clear();
  mode_ &= static_cast<std::uint8_t>(~kFunctionBody);
  injectionOpen_ = false;
}

}  // namespace qf
