#include "syntax/function_body_builder.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "syntax/line_operands.h"
#include "syntax/line_scan.h"

namespace qf {

using namespace syntax;

namespace {

// The areas start with room for a large function and grow when one is larger.
constexpr std::size_t kLocalsCapacity = 65536;
constexpr std::size_t kBodyCapacity = 16384;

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
        boundedStartsWith(word, word + length, safe)) {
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

FunctionBodyBuilder::FunctionBodyBuilder(Text3Output& output, SourceNotes* notes)
    : output_(output),
      notes_(notes),
      locals_(kLocalsCapacity),
      body_(kBodyCapacity),
      declarations_(256) {}

void FunctionBodyBuilder::begin() {
  headerEnd_ = output_.size();
  localsEnd_ = output_.size();
  locals_.clear();
  body_.clear();
}

void FunctionBodyBuilder::emitBody(const std::uint8_t* bytes, std::size_t count) {
  flushBody();
  output_.emit(bytes, count);
}

void FunctionBodyBuilder::flushBody() {
  if (body_.empty()) return;
  output_.emit(body_.data(), body_.size());
  body_.clear();
}

// The line buffer may hold more than the line: a declaration's line is followed by the
// statements that its line end made.
void FunctionBodyBuilder::deliverLine(ByteArea& preStatements, const ByteArea& line) {
  if (!preStatements.empty()) {
    emitBody(preStatements.data(), preStatements.size());
    preStatements.clear();
  }
  if (!startsWithLocal(line)) {
    flushBody();
    output_.emitLine(line);
    return;
  }
  const std::uint8_t* const start = line.data() + 1;
  const std::uint8_t* const end = line.data() + line.size();
  const void* const lf = std::memchr(start, kLf, static_cast<std::size_t>(end - start));
  const std::uint8_t* const lineEnd = lf ? static_cast<const std::uint8_t*>(lf) + 1 : end;
  deliverLocal(start, lineEnd);
  if (lineEnd < end) emitBody(lineEnd, static_cast<std::size_t>(end - lineEnd));
}

// The locals rule for the declaration [line, end), which ends with CR LF.
void FunctionBodyBuilder::deliverLocal(const std::uint8_t* line, const std::uint8_t* end) {
  if (!bodyStarted()) {
    // No statement yet: the declaration's place in text 3 is final.
    output_.emit(line, static_cast<std::size_t>(end - line));
    localsEnd_ = output_.size();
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
void FunctionBodyBuilder::insertDeclarations(const std::uint8_t* declarations, std::size_t count) {
  const std::size_t late = locals_.size();
  if (count + late == 0) return;
  if (count > 0) output_.emit(declarations, count);
  if (late > 0) output_.emit(locals_.data(), late);
  const auto bodyEnd = static_cast<Position>(output_.size() - count - late);
  std::uint8_t* const text = output_.data();  // after the emits, which may move text 3
  std::memmove(text + localsEnd_ + count + late, text + localsEnd_, bodyEnd - localsEnd_);
  std::memmove(text + headerEnd_ + count, text + headerEnd_, localsEnd_ - headerEnd_);
  if (count > 0) std::memcpy(text + headerEnd_, declarations, count);
  if (late > 0) std::memcpy(text + localsEnd_ + count, locals_.data(), late);
  // The inserted text takes the note of the line before it: the header's or a leading local's.
  if (notes_) {
    notes_->shiftText3(localsEnd_, static_cast<Position>(late));
    notes_->shiftText3(headerEnd_, static_cast<Position>(count));
  }
  localsEnd_ += static_cast<Position>(count + late);
  locals_.clear();
}

void FunctionBodyBuilder::end() {
  flushBody();
  declarations_.clear();
  if (needReturn_) declareReturnLocal();
  if (needBoolean_) {
    declarations_.append("local boolean kr_v666_b\r\n");
    needBoolean_ = false;
  }
  for (std::uint32_t number = temporariesUsed_; number-- > 0;) {
    char name[16];
    const std::uint32_t length = indexTemporaryName(number, name);
    declarations_.append("local integer ");
    declarations_.append(reinterpret_cast<const std::uint8_t*>(name), length);
    declarations_.append("\r\n");
  }
  temporariesUsed_ = 0;
  insertDeclarations(declarations_.data(), declarations_.size());
  locals_.clear();
  body_.clear();
}

// kr_v666_r is typed with the header's last word, the function's return type. The header line
// is found only here, in the few functions that need it; text 3 up to its end is as it was
// written.
void FunctionBodyBuilder::declareReturnLocal() {
  const std::uint8_t* const text = output_.data();
  Position headerLine = headerEnd_;
  if (headerLine >= 2) headerLine -= 2;  // back over the header's own CR LF
  while (headerLine > 0 && text[headerLine - 1] != kLf) --headerLine;
  Position wordEnd = headerEnd_;
  while (wordEnd > headerLine && (text[wordEnd - 1] == kCr || text[wordEnd - 1] == kLf)) {
    --wordEnd;
  }
  Position word = wordEnd;
  while (word > headerLine && text[word - 1] != ' ') --word;
  declarations_.append("local ");
  declarations_.append(text + word, wordEnd - word);
  declarations_.append(" kr_v666_r\r\n");
  needReturn_ = false;
}

}  // namespace qf
