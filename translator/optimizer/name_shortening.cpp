// Name shortening over the compacted, reduced script.
//
// 1. Read the layout as unused code removal does: native declarations, `globals`, one global a
//    line, `endglobals`, then functions and native declarations. The script's natives, globals
//    and functions go into one name hash; a name declared twice there keeps its name.
// 2. One forward sweep counts every use. A word right before `(` or right after `function ` is
//    looked up among functions and natives; any other word among the function's parameters and
//    locals first (a local is seen from its declaration on), then among globals. Words that
//    name nothing the script declares (keywords, types, the game's names, undeclared names)
//    and could be a short name reserve it, so that no new name takes the meaning of one of
//    them. The sweep also notes names written as the whole content of a string literal, and
//    computed names given to ExecuteFunc and TriggerRegisterVariableEvent.
// 3. Short names are numbered by length, then by their bytes (a letter, then letters and
//    digits: a JASS name with an underscore is never a short name). Globals and functions share
//    one numbering, handed out in order of use: a name takes the next free number unless that
//    is not shorter than itself, and then stays as it is. Every short name that the script
//    declares for a native, global or function is reserved for its owner, so staying never
//    takes a name from another. Each function's parameters and locals start the numbering
//    again, passing over the new names of the globals and functions that the function names.
// 4. The sweep noted where each word that names a declaration stands. Writing goes through those
//    places in order and writes each new name, moving the text between them forward. Global
//    and function names never grow; a local grows only when its own short name became the new
//    name of something its function uses. Without growth the text is written in place, the
//    output trailing its input; with it, it is read from a copy.
//
// The name map lists every declaration in the order of the script.
#include "optimizer/name_shortening.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/byte_scan.h"
#include "text/char_class.h"

namespace qf {
namespace {

template <typename T>
using Table = std::pmr::vector<T>;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kLocalBit = 0x80000000u;  // in a resolved reference: an index in locals_
constexpr std::uint32_t kSpellingPad = 8;

// Short names: one of 52 first bytes, then any of 62 for each further byte.
constexpr std::uint32_t kFirstBytes = 52;
constexpr std::uint32_t kFurtherBytes = 62;
constexpr char kShortNameBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// How many short names have at most `length` bytes.
constexpr std::uint64_t shortNamesUpTo(std::uint32_t length) {
  std::uint64_t count = 0, ofLength = kFirstBytes;
  for (std::uint32_t bytes = 1; bytes <= length; ++bytes, ofLength *= kFurtherBytes)
    count += ofLength;
  return count;
}
// Locals are numbered among names of up to three bytes (203,164 of them), globals and functions
// among names of up to four bytes when three do not do.
constexpr std::uint32_t kLocalShortNames = static_cast<std::uint32_t>(shortNamesUpTo(3));
constexpr std::uint32_t kLongestShortName = 4;

// The place of each byte among the short names' bytes, or 0xFF.
constexpr auto kShortNameDigit = byteTable<std::uint8_t>([](std::uint8_t byte) {
  for (std::uint8_t digit = 0; digit < kFurtherBytes; ++digit)
    if (static_cast<std::uint8_t>(kShortNameBytes[digit]) == byte) return digit;
  return std::uint8_t{0xFF};
});

enum class Kind : std::uint8_t { kNative, kGlobal, kFunction, kLocal };

// Why a declaration keeps its name; in step with kKeptReasons.
enum class Kept : std::uint8_t {
  kNo,
  kEntry,     // main, config
  kKeyword,   // a keyword or a type of the language
  kGame,      // common.j or Blizzard.j declares it
  kNative,    // a native the script declares
  kString,    // the whole content of a string literal
  kComputed,  // a computed name could reach it
  kTwice,     // declared twice in one scope
  kShort,     // no free shorter name
};
constexpr const char* kKeptReasons[] = {"",       "entry",    "keyword", "game", "native",
                                        "string", "computed", "twice",   "short"};

constexpr std::string_view kKeywords[] = {
    "globals",     "endglobals", "constant", "native",   "function", "takes",   "returns", "return",
    "endfunction", "local",      "array",    "set",      "call",     "if",      "then",    "else",
    "elseif",      "endif",      "loop",     "exitwhen", "endloop",  "and",     "or",      "not",
    "type",        "extends",    "true",     "false",    "null",     "nothing", "integer", "real",
    "boolean",     "string",     "handle",   "code",     "debug"};

constexpr std::string_view kFunctionNameNative = "ExecuteFunc";
constexpr std::string_view kVariableNameNative = "TriggerRegisterVariableEvent";

struct Declaration {
  std::uint32_t name;       // first byte of the name in the text
  std::uint32_t length;     // bytes of the name
  std::uint32_t spelling;   // its copy in spellings_
  std::uint32_t uses;       // every word that names it, its declaration too; saturates
  std::uint32_t shortName;  // its new name's number; kNone: it keeps its name
  std::uint32_t owner;      // locals: their function's index in functions_
  std::uint32_t seenIn;     // globals, functions: 1 + the last function that named it
  Kind kind;
  Kept kept;
};

struct Function {
  std::uint32_t declaration;                   // index in symbols_
  std::uint32_t start;                         // the header line
  std::uint32_t end;                           // one past the `endfunction` line
  std::uint32_t firstLocal, endLocal;          // its parameters and locals in locals_
  std::uint32_t firstReference, endReference;  // the symbols it names, in references_
};

// The hash of the bytes name[0, length), eight at a time; reads up to seven bytes past them.
std::uint32_t hashName(const std::uint8_t* name, std::uint32_t length) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = length * kMultiplier;
  std::uint32_t left = length;
  for (; left >= 8; left -= 8, name += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, name, 8);
    hash = (hash ^ chunk) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (left > 0) {
    std::uint64_t chunk;
    std::memcpy(&chunk, name, 8);
    chunk &= ~std::uint64_t{0} >> (64 - 8 * left);
    hash = (hash ^ chunk) * kMultiplier;
  }
  hash ^= hash >> 32;
  hash *= 0xFF51AFD7ED558CCDull;
  return static_cast<std::uint32_t>(hash ^ (hash >> 29));
}

// Whether the `length` bytes at `left` and `right` are the same, eight at a time: both may be
// read up to seven bytes past them (the spellings' pad, the text's room behind its end).
inline bool sameBytes(const std::uint8_t* left, const std::uint8_t* right, std::uint32_t length) {
  for (;; left += 8, right += 8) {
    std::uint64_t leftChunk, rightChunk;
    std::memcpy(&leftChunk, left, 8);
    std::memcpy(&rightChunk, right, 8);
    const std::uint64_t differ = leftChunk ^ rightChunk;
    if (length <= 8) return length == 0 || (differ << (64 - 8 * length)) == 0;
    if (differ != 0) return false;
    length -= 8;
  }
}

// A bit for each of a set of name hashes: a clear bit says that a name is not in the set, and
// spares most declarations the search of the game's names and the string names.
class NameFilter {
 public:
  void add(std::uint32_t hash) { bits_[(hash >> 6) & kMask] |= std::uint64_t{1} << (hash & 63); }
  bool mayHold(std::uint32_t hash) const { return (bits_[(hash >> 6) & kMask] >> (hash & 63)) & 1; }

 private:
  static constexpr std::uint32_t kWords = 1024;  // 65,536 bits
  static constexpr std::uint32_t kMask = kWords - 1;
  std::array<std::uint64_t, kWords> bits_{};
};

// Open addressing from names to declarations, compared with their spellings. The slots carry a
// stamp, so that the locals' hash starts empty for each function without being cleared.
class NameHash {
 public:
  explicit NameHash(std::pmr::memory_resource* tables) : slots_(tables) {}

  void reset(std::size_t names) {
    std::size_t size = 16;
    while (size < 2 * names) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = static_cast<std::uint32_t>(size - 1);
    stamp_ = 1;
    filled_ = 0;
  }
  void clear() {
    ++stamp_;
    filled_ = 0;
  }
  bool full() const { return 2 * (filled_ + 1) > slots_.size(); }
  std::size_t capacity() const { return slots_.size() / 2; }

  // The declaration named by the bytes word[0, length), else kNone.
  std::uint32_t find(const std::uint8_t* spellings, const Table<Declaration>& declarations,
                     const std::uint8_t* word, std::uint32_t length, std::uint32_t hash) const {
    for (std::uint32_t slot = hash & mask_; slots_[slot].stamp == stamp_;
         slot = (slot + 1) & mask_) {
      const Slot& candidate = slots_[slot];
      if (candidate.hash != hash) continue;
      const Declaration& declaration = declarations[candidate.index];
      if (declaration.length == length && sameBytes(spellings + declaration.spelling, word, length))
        return candidate.index;
    }
    return kNone;
  }

  // Asks for the first slot of a hash's probe sequence from memory, ahead of the lookup.
  void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The first declaration whose name has the hash, or kNone: most likely the one a word of that
  // hash names, to be asked for from memory before find() makes sure.
  std::uint32_t firstOfHash(std::uint32_t hash) const {
    for (std::uint32_t slot = hash & mask_; slots_[slot].stamp == stamp_; slot = (slot + 1) & mask_)
      if (slots_[slot].hash == hash) return slots_[slot].index;
    return kNone;
  }

  // Adds declarations[index] unless one of its name is there: returns that one, or kNone.
  std::uint32_t insert(const std::uint8_t* spellings, const Table<Declaration>& declarations,
                       std::uint32_t index) {
    const Declaration& declaration = declarations[index];
    const std::uint8_t* const word = spellings + declaration.spelling;
    const std::uint32_t hash = hashName(word, declaration.length);
    std::uint32_t slot = hash & mask_;
    for (; slots_[slot].stamp == stamp_; slot = (slot + 1) & mask_) {
      const Slot& candidate = slots_[slot];
      const Declaration& other = declarations[candidate.index];
      if (candidate.hash == hash && other.length == declaration.length &&
          std::memcmp(spellings + other.spelling, word, declaration.length) == 0)
        return candidate.index;
    }
    slots_[slot] = Slot{stamp_, hash, index};
    ++filled_;
    return kNone;
  }

 private:
  struct Slot {
    std::uint32_t stamp = 0;  // the slot is full when it equals stamp_
    std::uint32_t hash = 0;
    std::uint32_t index = 0;
  };
  Table<Slot> slots_;
  std::uint32_t mask_ = 0;
  std::uint32_t stamp_ = 1;
  std::size_t filled_ = 0;
};

// A word that names a declaration, where the sweep met it.
struct Occurrence {
  std::uint32_t at;           // its first byte
  std::uint32_t declaration;  // a local's index with kLocalBit, or a symbol's index
};

class Shortener {
 public:
  Shortener(std::uint8_t* text, std::uint32_t length, const ShorteningOptions& options,
            std::pmr::memory_resource* tables)
      : text_(text),
        in_(text),
        length_(length),
        options_(options),
        symbols_(tables),
        locals_(tables),
        functions_(tables),
        references_(tables),
        spellings_(tables),
        symbolNames_(tables),
        localNames_(tables),
        reserved_(tables),
        order_(tables),
        localTaken_(tables),
        stringNames_(tables),
        nativeLines_(tables),
        occurrences_(tables) {
    spellings_.resize(kSpellingPad, 0);
  }

  bool readLayout();
  void count();
  void decideKept();
  void assignSymbolNames();
  void assignLocalNames();
  bool write(ShorteningResult& result, std::pmr::memory_resource* tables);
  void writeNameMap(std::string& map) const;
  std::vector<ComputedName> takeComputedNames() { return std::move(computedNames_); }

 private:
  // Layout reading.
  std::uint32_t nextLine(std::uint32_t at) const;
  std::uint32_t literalEnd(std::uint32_t at) const;
  std::uint32_t rawcodeEnd(std::uint32_t at) const;
  bool lineIs(std::uint32_t at, std::string_view content) const;
  bool keywordAt(std::uint32_t at, std::string_view word) const;
  std::uint32_t wordEnd(std::uint32_t at) const;
  bool isBlankAt(std::uint32_t at) const { return at < length_ && isBlank(in_[at]); }
  bool isNativeDeclaration(std::uint32_t at) const;
  Declaration declare(Table<Declaration>& table, std::uint32_t name, std::uint32_t end, Kind kind,
                      std::uint32_t owner);
  bool readFunction(std::uint32_t at);
  void readParameters(std::uint32_t at, std::uint32_t owner);
  void readLocal(std::uint32_t at, std::uint32_t owner);

  // The sweeps.
  void sweep(std::uint32_t from, std::uint32_t to, std::uint32_t function);
  void resolve(std::uint32_t at, std::uint32_t end, std::uint32_t function, bool afterFunction);
  void resolvePending(std::uint32_t function);
  void unresolvedWord(std::uint32_t at, std::uint32_t end);
  void showLocalsUpTo(std::uint32_t at, std::uint32_t function);
  void reserveWord(std::uint32_t at, std::uint32_t length);
  void noteString(std::uint32_t content, std::uint32_t end);
  void noteComputedName(std::uint32_t at, bool functions);
  std::uint32_t argumentEnd(std::uint32_t at) const;

  // Short names.
  std::uint32_t shortNameNumber(const std::uint8_t* name, std::uint32_t length) const;
  static std::uint32_t shortNameLength(std::uint32_t number);
  static void spellShortName(std::uint32_t number, std::uint8_t* out);
  bool isReserved(std::uint32_t number) const {
    return (reserved_[number >> 6] >> (number & 63)) & 1;
  }
  void reserve(std::uint32_t number) {
    reserved_[number >> 6] |= std::uint64_t{1} << (number & 63);
  }
  std::uint32_t shortNameOf(const Declaration& declaration) const {
    return shortNameNumber(spellings_.data() + declaration.spelling, declaration.length);
  }
  Kept keptByName(const Declaration& declaration) const;
  std::string_view stringName(std::uint32_t content) const;
  std::string_view nameOf(const Declaration& declaration) const {
    return {reinterpret_cast<const char*>(spellings_.data() + declaration.spelling),
            declaration.length};
  }
  void appendNewName(std::string& out, const Declaration& declaration) const;

  std::uint8_t* text_;      // written only by write()
  const std::uint8_t* in_;  // text_, read
  std::uint32_t length_;
  const ShorteningOptions& options_;
  Table<Declaration> symbols_;  // natives, globals and functions in the order of the script
  Table<Declaration> locals_;   // parameters and locals in the order of the script
  Table<Function> functions_;
  Table<std::uint32_t> references_;  // per function, the symbols it names, each once
  Table<std::uint8_t> spellings_;    // every declared name, copied; eight bytes to spare
  NameHash symbolNames_;
  NameHash localNames_;              // the current function's, while a sweep is in one
  std::uint32_t visibleLocals_ = 0;  // the current function's locals before this one are seen
  std::uint32_t globalsStart_ = 0, globalsEnd_ = 0;  // the lines between globals, endglobals
  std::uint32_t longestShortName_ = 3;  // symbols get short names of up to this many bytes
  std::uint32_t shortNameCount_ = 0;    // short names of up to longestShortName_ bytes
  Table<std::uint64_t> reserved_;       // a bit per short name that no declaration may take
  Table<std::uint32_t> order_;          // declarations in the order names are handed out
  Table<std::uint32_t> localTaken_;     // per short name: 1 + the function whose locals or
                                        // named symbols hold it, while it is numbered
  Table<std::uint32_t> stringNames_;    // the content's start of each literal that is a name
  Table<std::uint32_t> nativeLines_;    // start and end of each native declaration line
  std::vector<ComputedName> computedNames_;
  Table<Occurrence> occurrences_;  // in the order of the text
  NameFilter gameNames_;           // the patches' names that common.j and Blizzard.j declare
  // Words waiting for the symbols' table.
  struct PendingWord {
    std::uint32_t at, length, hash;
    std::uint32_t occurrence;  // its place in occurrences_
    bool called;               // it names a function or native
  };
  static constexpr std::size_t kPendingWords = 16;
  PendingWord pending_[kPendingWords];
  std::size_t pendingCount_ = 0;
  bool cramped_ = false;  // some local found no name: nothing is renamed
};

// --- Layout ----------------------------------------------------------------------------------

std::uint32_t Shortener::nextLine(std::uint32_t at) const {
  const std::uint8_t* const end = in_ + length_;
  while (at < length_) {
    at = static_cast<std::uint32_t>(findFirstOf(in_ + at, end, '\n', '"', '\'') - in_);
    if (at == length_) break;
    const std::uint8_t byte = in_[at++];
    if (byte == '\n') return at;
    if (byte == '"') {
      at = literalEnd(at);
    } else if (byte == '\'') {
      at = rawcodeEnd(at);
    }
  }
  return length_;
}

// One past the closing quote of the string literal whose content starts at `at`.
std::uint32_t Shortener::literalEnd(std::uint32_t at) const {
  while (at < length_) {
    const std::uint8_t byte = in_[at++];
    if (byte == '"') return at;
    if (byte == '\\' && at < length_) ++at;
  }
  return length_;
}

// One past the closing quote of the rawcode literal whose content starts at `at`, read as
// unused code removal reads it; `at` when no quote closes it in reach.
std::uint32_t Shortener::rawcodeEnd(std::uint32_t at) const {
  constexpr std::uint32_t kLongestRawcode = 8;
  for (std::uint32_t end = at; end < length_ && end < at + kLongestRawcode; ++end) {
    if (in_[end] == '\\') {
      ++end;
    } else if (in_[end] == '\'') {
      return end + 1;
    } else if (in_[end] == '\n') {
      break;
    }
  }
  return at;
}

bool Shortener::lineIs(std::uint32_t at, std::string_view content) const {
  const auto size = static_cast<std::uint32_t>(content.size());
  return length_ - at >= size && std::memcmp(in_ + at, content.data(), size) == 0 &&
         (at + size == length_ || in_[at + size] == '\n');
}

// The word followed by a blank.
bool Shortener::keywordAt(std::uint32_t at, std::string_view word) const {
  const auto size = static_cast<std::uint32_t>(word.size());
  return length_ - at > size && std::memcmp(in_ + at, word.data(), size) == 0 &&
         isBlank(in_[at + size]);
}

std::uint32_t Shortener::wordEnd(std::uint32_t at) const {
  while (at < length_ && isIdentifierChar(in_[at])) ++at;
  return at;
}

bool Shortener::isNativeDeclaration(std::uint32_t at) const {
  if (keywordAt(at, "constant")) at += 9;
  return keywordAt(at, "native");
}

// Adds a declaration of in_[name, end). Its spelling goes in front of the eight bytes that
// always end spellings_, for the hash's reads past a name.
Declaration Shortener::declare(Table<Declaration>& table, std::uint32_t name, std::uint32_t end,
                               Kind kind, std::uint32_t owner) {
  const auto spelling = static_cast<std::uint32_t>(spellings_.size() - kSpellingPad);
  Declaration declaration{name, end - name, spelling, 0, kNone, owner, 0, kind, Kept::kNo};
  spellings_.resize(spelling);
  spellings_.insert(spellings_.end(), in_ + name, in_ + end);
  spellings_.resize(spellings_.size() + kSpellingPad, 0);

  table.push_back(declaration);
  return declaration;
}

// `[constant ]function NAME takes ...` up to the line `endfunction`.
bool Shortener::readFunction(std::uint32_t at) {
  std::uint32_t position = at;
  if (keywordAt(position, "constant")) position += 9;
  if (!keywordAt(position, "function")) return false;
  position += 9;
  const std::uint32_t end = wordEnd(position);
  if (end == position || !isBlankAt(end) || !keywordAt(end + 1, "takes")) return false;
  std::uint32_t line = nextLine(at);
  while (line < length_ && !lineIs(line, "endfunction")) line = nextLine(line);
  if (line >= length_) return false;
  declare(symbols_, position, end, Kind::kFunction, 0);
  Function function{};
  function.declaration = static_cast<std::uint32_t>(symbols_.size() - 1);
  function.start = at;
  function.end = line + 11 == length_ ? length_ : line + 12;
  functions_.push_back(function);
  return true;
}

bool Shortener::readLayout() {
  std::uint32_t at = 0;
  const auto native = [&] {
    const std::uint32_t name = at + (keywordAt(at, "constant") ? 9 : 0) + 7;
    if (wordEnd(name) > name) declare(symbols_, name, wordEnd(name), Kind::kNative, 0);
    const std::uint32_t lineEnd = nextLine(at);
    nativeLines_.push_back(at);
    nativeLines_.push_back(lineEnd);
    at = lineEnd;
  };
  while (at < length_ && isNativeDeclaration(at)) native();
  if (at >= length_ || !lineIs(at, "globals")) return false;
  at = nextLine(at);
  globalsStart_ = at;
  for (;;) {
    if (at >= length_) return false;
    if (lineIs(at, "endglobals")) break;
    const std::uint32_t lineEnd = nextLine(at);
    if (lineEnd == length_) return false;
    std::uint32_t position = at;
    if (keywordAt(position, "constant")) position += 9;
    const std::uint32_t typeEnd = wordEnd(position);
    if (typeEnd == position || !isBlankAt(typeEnd)) return false;
    position = typeEnd + 1;
    if (keywordAt(position, "array")) position += 6;
    const std::uint32_t end = wordEnd(position);
    if (end == position) return false;
    declare(symbols_, position, end, Kind::kGlobal, 0);
    at = lineEnd;
  }
  globalsEnd_ = at;
  at = nextLine(at);
  while (at < length_) {
    if (isNativeDeclaration(at)) {
      native();
    } else if (readFunction(at)) {
      at = functions_.back().end;
    } else {
      return false;
    }
  }
  // One scope for natives, globals and functions: a name declared twice there stays, in all of
  // its declarations.
  symbolNames_.reset(symbols_.size());
  for (std::uint32_t index = 0; index < symbols_.size(); ++index) {
    const std::uint32_t earlier = symbolNames_.insert(spellings_.data(), symbols_, index);
    if (earlier != kNone) symbols_[index].kept = symbols_[earlier].kept = Kept::kTwice;
  }
  return true;
}

// `nothing` or `TYPE NAME,TYPE NAME`, from `at`; stops at anything else.
void Shortener::readParameters(std::uint32_t at, std::uint32_t owner) {
  if (keywordAt(at, "nothing")) return;
  for (;;) {
    const std::uint32_t typeEnd = wordEnd(at);
    if (typeEnd == at || !isBlankAt(typeEnd)) return;
    const std::uint32_t name = typeEnd + 1;
    const std::uint32_t end = wordEnd(name);
    if (end == name) return;
    declare(locals_, name, end, Kind::kLocal, owner);
    if (end >= length_ || in_[end] != ',') return;
    at = end + 1;
  }
}

// A line that starts with `local `: `local TYPE [array ]NAME[=...]`.
void Shortener::readLocal(std::uint32_t at, std::uint32_t owner) {
  at += 6;
  const std::uint32_t typeEnd = wordEnd(at);
  if (typeEnd == at || !isBlankAt(typeEnd)) return;
  at = typeEnd + 1;
  if (keywordAt(at, "array")) at += 6;
  const std::uint32_t end = wordEnd(at);
  if (end > at) declare(locals_, at, end, Kind::kLocal, owner);
}

// --- The sweeps ------------------------------------------------------------------------------

// The words and literals of in_[from, to) in order. In a function, the counting sweep reads
// each `local` line as it comes to it.
void Shortener::sweep(std::uint32_t from, std::uint32_t to, std::uint32_t function) {
  constexpr ByteSet kStops = ByteSet::where(isIdentifierChar) | ByteSet{'"', '\'', '\n', '$'};
  bool lineStart = true;
  // One past the last word when that was the keyword `function`.
  std::uint32_t functionKeywordEnd = kNone;
  std::uint32_t at = from;
  while (at < to) {
    if (lineStart && function != kNone && keywordAt(at, "local")) readLocal(at, function);
    lineStart = false;
    while (at < to && !kStops[in_[at]]) ++at;
    if (at >= to) break;
    const std::uint8_t byte = in_[at];
    if (byte == '\n') {
      lineStart = true;
      ++at;
    } else if (byte == '"') {
      const std::uint32_t end = literalEnd(at + 1);
      noteString(at + 1, end);
      at = end;
    } else if (byte == '\'') {
      // A rawcode that could be a short name ('a', 'Ab3') reserves it, so that a reader who
      // goes word by word through the text meets no new name there.
      const std::uint32_t end = rawcodeEnd(at + 1);
      if (end == at + 1) {
        ++at;
        continue;
      }
      reserveWord(at + 1, end - at - 2);
      at = end;
    } else if (byte == '$') {
      // A hexadecimal number: its digits name nothing, and they too are no new name.
      const std::uint32_t end = wordEnd(at + 1);
      reserveWord(at + 1, end - at - 1);
      at = end;
    } else {
      const std::uint32_t end = wordEnd(at);
      if (byte < 'A') {  // a number: 0 to 9
        at = end;
        continue;
      }
      const bool afterFunction = at == functionKeywordEnd + 1 && isBlank(in_[functionKeywordEnd]);
      functionKeywordEnd = end - at == 8 && std::memcmp(in_ + at, "function", 8) == 0 ? end : kNone;
      resolve(at, end, function, afterFunction);
      at = end;
    }
  }
  resolvePending(function);
}

// Adds the locals of `function` declared up to `at` to the locals' hash, growing it when the
// function has more than it holds.
void Shortener::showLocalsUpTo(std::uint32_t at, std::uint32_t function) {
  const Function& owner = functions_[function];
  const std::uint32_t end = std::min<std::uint32_t>(owner.endLocal, locals_.size());
  while (visibleLocals_ < end && locals_[visibleLocals_].name <= at) {
    if (localNames_.full()) {
      localNames_.reset(4 * localNames_.capacity());
      for (std::uint32_t local = owner.firstLocal; local < visibleLocals_; ++local)
        localNames_.insert(spellings_.data(), locals_, local);
    }
    const std::uint32_t earlier = localNames_.insert(spellings_.data(), locals_, visibleLocals_);
    if (earlier != kNone) locals_[visibleLocals_].kept = locals_[earlier].kept = Kept::kTwice;
    ++visibleLocals_;
  }
}

// Counts what in_[at, end) names in `function` (kNone outside functions) and notes where it
// stands. A word before `(` or after the keyword `function` (afterFunction) names a function or
// native; any other word a local, else a global. A local is found at once in the function's
// small table; the symbols' table is large, so those words wait in a batch whose slots are asked
// for from memory as they are met, and are looked up once it is full: the waits for memory
// overlap. Their occurrences are noted in place now and filled in then.
void Shortener::resolve(std::uint32_t at, std::uint32_t end, std::uint32_t function,
                        bool afterFunction) {
  const std::uint32_t length = end - at;
  const std::uint8_t* const word = in_ + at;
  const std::uint32_t hash = hashName(word, length);
  const bool called = afterFunction || (end < length_ && in_[end] == '(');
  if (!called && function != kNone) {
    showLocalsUpTo(at, function);
    const std::uint32_t local = localNames_.find(spellings_.data(), locals_, word, length, hash);
    if (local != kNone) {
      if (locals_[local].uses != UINT32_MAX) ++locals_[local].uses;
      occurrences_.push_back(Occurrence{at, local | kLocalBit});
      return;
    }
  }
  symbolNames_.prefetch(hash);
  pending_[pendingCount_++] =
      PendingWord{at, length, hash, static_cast<std::uint32_t>(occurrences_.size()), called};
  occurrences_.push_back(Occurrence{at, kNone});
  if (pendingCount_ == kPendingWords) resolvePending(function);
}

// Looks up the batch of words that wait for the symbols' table, all of `function`.
void Shortener::resolvePending(std::uint32_t function) {
  std::uint32_t candidates[kPendingWords];
  for (std::size_t index = 0; index < pendingCount_; ++index) {
    candidates[index] = symbolNames_.firstOfHash(pending_[index].hash);
    if (candidates[index] != kNone) {
      const Declaration& symbol = symbols_[candidates[index]];
      __builtin_prefetch(&symbol);
      __builtin_prefetch(spellings_.data() + symbol.spelling);
    }
  }
  for (std::size_t index = 0; index < pendingCount_; ++index) {
    const PendingWord& pending = pending_[index];
    const std::uint8_t* const word = in_ + pending.at;
    std::uint32_t found = candidates[index];
    if (found != kNone) {
      const Declaration& candidate = symbols_[found];
      if (candidate.length != pending.length ||
          !sameBytes(spellings_.data() + candidate.spelling, word, pending.length))
        found = symbolNames_.find(spellings_.data(), symbols_, word, pending.length, pending.hash);
    }
    if (found != kNone && (pending.called ? symbols_[found].kind == Kind::kGlobal
                                          : symbols_[found].kind != Kind::kGlobal))
      found = kNone;
    if (found == kNone) {
      unresolvedWord(pending.at, pending.at + pending.length);
      continue;
    }
    Declaration& symbol = symbols_[found];
    if (symbol.uses != UINT32_MAX) ++symbol.uses;
    if (function != kNone && symbol.seenIn != function + 1) {
      symbol.seenIn = function + 1;
      references_.push_back(found);
    }
    occurrences_[pending.occurrence].declaration = found;
  }
  pendingCount_ = 0;
}

// A word that names nothing the script declares: no new name may take its meaning, and when
// it calls ExecuteFunc or TriggerRegisterVariableEvent, what it passes is looked at.
void Shortener::unresolvedWord(std::uint32_t at, std::uint32_t end) {
  reserveWord(at, end - at);
  if (end < length_ && in_[end] == '(') {
    const std::string_view word(reinterpret_cast<const char*>(in_ + at), end - at);
    if (word == kFunctionNameNative) noteComputedName(end + 1, true);
    if (word == kVariableNameNative) noteComputedName(argumentEnd(end + 1), false);
  }
}

void Shortener::reserveWord(std::uint32_t at, std::uint32_t length) {
  const std::uint32_t number = shortNameNumber(in_ + at, length);
  if (number != kNone) reserve(number);
}

// A literal whose whole content is a name keeps that name, whatever declares it.
void Shortener::noteString(std::uint32_t content, std::uint32_t end) {
  if (end <= content + 1 || end > length_ || in_[end - 1] != '"') return;
  const std::uint32_t length = end - 1 - content;
  if (!isLetter(in_[content]) || wordEnd(content) != end - 1) return;
  stringNames_.push_back(content);
  reserveWord(content, length);
  const std::uint32_t index = symbolNames_.find(spellings_.data(), symbols_, in_ + content, length,
                                                hashName(in_ + content, length));
  if (index != kNone && symbols_[index].kept == Kept::kNo) symbols_[index].kept = Kept::kString;
}

// One past the comma that ends the argument starting at `at`, or kNone.
std::uint32_t Shortener::argumentEnd(std::uint32_t at) const {
  std::uint32_t depth = 0;
  while (at < length_ && in_[at] != '\n') {
    const std::uint8_t byte = in_[at];
    if (byte == '"') {
      at = literalEnd(at + 1);
      continue;
    }
    if (byte == '(' || byte == '[') ++depth;
    if (byte == ')' || byte == ']') {
      if (depth == 0) return kNone;
      --depth;
    }
    if (byte == ',' && depth == 0) return at + 1;
    ++at;
  }
  return kNone;
}

// The name argument at `at` of ExecuteFunc (functions) or TriggerRegisterVariableEvent
// (globals): a plain string literal names a name, which the literal keeps by itself; anything
// else is computed, and a literal with `+` after it is what the computed names start with.
void Shortener::noteComputedName(std::uint32_t at, bool functions) {
  if (at == kNone || at >= length_) return;
  ComputedName computed;
  computed.functions = functions;
  if (in_[at] == '"') {
    const std::uint32_t end = literalEnd(at + 1);
    const std::uint8_t after = end < length_ ? in_[end] : 0;
    if (after == ')' || after == ',') return;
    if (after == '+' && end >= at + 2)
      computed.prefix.assign(reinterpret_cast<const char*>(in_ + at + 1), end - at - 2);
  }
  for (const ComputedName& earlier : computedNames_)
    if (earlier.functions == functions && earlier.prefix == computed.prefix) return;
  computedNames_.push_back(std::move(computed));
}

void Shortener::count() {
  // Names of up to three bytes, unless the script declares nearly as many names as there are.
  longestShortName_ = symbols_.size() + 20000 < kLocalShortNames ? 3 : kLongestShortName;
  shortNameCount_ = static_cast<std::uint32_t>(shortNamesUpTo(longestShortName_));
  reserved_.assign((shortNameCount_ + 63) / 64, 0);
  references_.reserve(length_ / 32);
  // A word and the byte after it: at most one occurrence every two bytes. Only the pages the
  // occurrences fill are touched.
  occurrences_.reserve(length_ / 2 + 1);
  locals_.reserve(length_ / 64);
  spellings_.reserve(spellings_.size() + length_ / 16);

  // The words of native declarations (their parameters' names) are no new names either, so
  // that every line reads the same word by word.
  for (std::size_t line = 0; line < nativeLines_.size(); line += 2) {
    for (std::uint32_t at = nativeLines_[line]; at < nativeLines_[line + 1];) {
      const std::uint32_t end = wordEnd(at);
      if (end == at) {
        ++at;
        continue;
      }
      reserveWord(at, end - at);
      at = end;
    }
  }
  sweep(globalsStart_, globalsEnd_, kNone);
  localNames_.reset(64);
  for (std::uint32_t index = 0; index < functions_.size(); ++index) {
    Function& function = functions_[index];
    function.firstLocal = static_cast<std::uint32_t>(locals_.size());
    function.endLocal = kNone;  // the sweep adds the function's locals as it reads them
    function.firstReference = static_cast<std::uint32_t>(references_.size());
    const Declaration& name = symbols_[function.declaration];
    readParameters(name.name + name.length + 7, index);
    localNames_.clear();
    visibleLocals_ = function.firstLocal;
    sweep(function.start, function.end, index);
    function.endLocal = static_cast<std::uint32_t>(locals_.size());
    function.endReference = static_cast<std::uint32_t>(references_.size());
  }
}

// --- Short names -----------------------------------------------------------------------------

// The number of the short name name[0, length), or kNone when it is none (too long, an
// underscore, a first byte that is no letter).
std::uint32_t Shortener::shortNameNumber(const std::uint8_t* name, std::uint32_t length) const {
  if (length == 0 || length > longestShortName_) return kNone;
  const std::uint8_t first = kShortNameDigit[name[0]];
  if (first >= kFirstBytes) return kNone;
  std::uint32_t value = first;
  for (std::uint32_t index = 1; index < length; ++index) {
    const std::uint8_t digit = kShortNameDigit[name[index]];
    if (digit == 0xFF) return kNone;
    value = value * kFurtherBytes + digit;
  }
  return static_cast<std::uint32_t>(shortNamesUpTo(length - 1)) + value;
}

std::uint32_t Shortener::shortNameLength(std::uint32_t number) {
  std::uint32_t length = 1;
  while (number >= shortNamesUpTo(length)) ++length;
  return length;
}

void Shortener::spellShortName(std::uint32_t number, std::uint8_t* out) {
  const std::uint32_t length = shortNameLength(number);
  std::uint32_t value = number - static_cast<std::uint32_t>(shortNamesUpTo(length - 1));
  for (std::uint32_t index = length; index-- > 1;) {
    out[index] = static_cast<std::uint8_t>(kShortNameBytes[value % kFurtherBytes]);
    value /= kFurtherBytes;
  }
  out[0] = static_cast<std::uint8_t>(kShortNameBytes[value]);
}

// Why a declaration keeps its name whatever else holds: what it is called.
Kept Shortener::keptByName(const Declaration& declaration) const {
  const std::string_view name = nameOf(declaration);
  constexpr std::size_t kLongestKeyword = 11;  // endfunction, endglobals: all lower case
  if (name.size() <= kLongestKeyword && name[0] >= 'a') {
    for (const std::string_view keyword : kKeywords)
      if (name == keyword) return Kept::kKeyword;
  }
  if (gameNames_.mayHold(hashName(spellings_.data() + declaration.spelling, declaration.length)) &&
      isGameName(name, options_.patches))
    return Kept::kGame;
  if (declaration.kind != Kind::kLocal && (name == "main" || name == "config")) return Kept::kEntry;
  return Kept::kNo;
}

// The content of the literal whose content starts at `content`.
std::string_view Shortener::stringName(std::uint32_t content) const {
  return {reinterpret_cast<const char*>(in_ + content), wordEnd(content) - content};
}

void Shortener::decideKept() {
  for (std::size_t index = 0; index < kGameNameCount; ++index) {
    const std::string_view name = kGameNames[index].name;
    if ((kGameNames[index].patches & options_.patches) == 0) continue;
    // The hash reads eight bytes at a time: a copy with room behind it.
    std::array<std::uint8_t, 128> padded{};
    if (name.size() > padded.size() - 8) continue;  // none is as long (the game names' test)
    std::memcpy(padded.data(), name.data(), name.size());
    gameNames_.add(hashName(padded.data(), static_cast<std::uint32_t>(name.size())));
  }
  for (Declaration& symbol : symbols_) {
    if (symbol.kept == Kept::kTwice) continue;
    const Kept byName = keptByName(symbol);
    if (byName != Kept::kNo) {
      symbol.kept = byName;
    } else if (symbol.kind == Kind::kNative) {
      symbol.kept = Kept::kNative;
    }
    if (symbol.kept != Kept::kNo || computedNames_.empty()) continue;
    // A computed name reaches every function or global whose name starts like it.
    const std::string_view name = nameOf(symbol);
    for (const ComputedName& computed : computedNames_) {
      if (computed.functions != (symbol.kind == Kind::kFunction)) continue;
      if (name.substr(0, computed.prefix.size()) == computed.prefix) symbol.kept = Kept::kComputed;
    }
  }
  // A local is reached by no string at run time, but a name that a literal holds stays
  // everywhere, so that the text reads the same to whoever looks names up by string.
  std::sort(stringNames_.begin(), stringNames_.end(), [&](std::uint32_t left, std::uint32_t right) {
    return stringName(left) < stringName(right);
  });
  NameFilter strings;
  for (const std::uint32_t content : stringNames_)
    strings.add(hashName(in_ + content, wordEnd(content) - content));
  const auto inStrings = [&](const Declaration& local) {
    if (!strings.mayHold(hashName(spellings_.data() + local.spelling, local.length))) return false;
    const auto found = std::lower_bound(
        stringNames_.begin(), stringNames_.end(), nameOf(local),
        [&](std::uint32_t content, std::string_view name) { return stringName(content) < name; });
    return found != stringNames_.end() && stringName(*found) == nameOf(local);
  };
  for (Declaration& local : locals_) {
    if (local.kept == Kept::kTwice) continue;
    local.kept = keptByName(local);
    if (local.kept == Kept::kNo && inStrings(local)) local.kept = Kept::kString;
  }
  // Reserved short names: the language's and the game's, and every short name the script
  // declares outside functions or keeps.
  for (const std::string_view keyword : kKeywords)
    if (const std::uint32_t number =
            shortNameNumber(reinterpret_cast<const std::uint8_t*>(keyword.data()),
                            static_cast<std::uint32_t>(keyword.size()));
        number != kNone)
      reserve(number);
  for (std::size_t index = 0; index < kGameNameCount; ++index) {
    const std::string_view name = kGameNames[index].name;
    if (name.size() > longestShortName_ || (kGameNames[index].patches & options_.patches) == 0)
      continue;
    const std::uint32_t number = shortNameNumber(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                 static_cast<std::uint32_t>(name.size()));
    if (number != kNone) reserve(number);
  }
  for (const Declaration& symbol : symbols_)
    if (const std::uint32_t number = shortNameOf(symbol); number != kNone) reserve(number);
  for (const Declaration& local : locals_)
    if (local.kept != Kept::kNo)
      if (const std::uint32_t number = shortNameOf(local); number != kNone) reserve(number);
}

// The next short name from `number` on that is not reserved.
void Shortener::assignSymbolNames() {
  order_.clear();
  for (std::uint32_t index = 0; index < symbols_.size(); ++index)
    if (symbols_[index].kept == Kept::kNo) order_.push_back(index);
  // Most used first, in the order of the script among equals; std::sort allocates nothing.
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t left, std::uint32_t right) {
    const std::uint32_t leftUses = symbols_[left].uses, rightUses = symbols_[right].uses;
    return leftUses != rightUses ? leftUses > rightUses : left < right;
  });
  std::uint32_t next = 0;
  for (const std::uint32_t index : order_) {
    Declaration& symbol = symbols_[index];
    while (next < shortNameCount_ && isReserved(next)) ++next;
    if (next >= shortNameCount_ || shortNameLength(next) >= symbol.length) {
      symbol.kept = Kept::kShort;
      continue;
    }
    symbol.shortName = next++;
  }
}

void Shortener::assignLocalNames() {
  localTaken_.assign(std::min(shortNameCount_, kLocalShortNames), 0);
  const auto limit = static_cast<std::uint32_t>(localTaken_.size());
  for (std::uint32_t index = 0; index < functions_.size(); ++index) {
    const Function& function = functions_[index];
    if (function.firstLocal == function.endLocal) continue;
    const std::uint32_t mark = index + 1;
    // The new names of what the function names, and its locals' own short names.
    for (std::uint32_t reference = function.firstReference; reference < function.endReference;
         ++reference) {
      const std::uint32_t number = symbols_[references_[reference]].shortName;
      if (number < limit) localTaken_[number] = mark;
    }
    order_.clear();
    for (std::uint32_t local = function.firstLocal; local < function.endLocal; ++local) {
      if (locals_[local].kept != Kept::kNo) continue;
      order_.push_back(local);
      const std::uint32_t own = shortNameOf(locals_[local]);
      if (own < limit && localTaken_[own] != mark) localTaken_[own] = mark + kLocalBit;
    }
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t left, std::uint32_t right) {
      const std::uint32_t leftUses = locals_[left].uses, rightUses = locals_[right].uses;
      return leftUses != rightUses ? leftUses > rightUses : left < right;
    });
    std::uint32_t next = 0;
    for (const std::uint32_t local : order_) {
      Declaration& declaration = locals_[local];
      while (next < limit && (isReserved(next) || (localTaken_[next] & ~kLocalBit) == mark)) ++next;
      const std::uint32_t own = shortNameOf(declaration);
      // Its own name stays when no free one is shorter and nothing the function names has it.
      const bool ownIsFree = own == kNone || localTaken_[own] == mark + kLocalBit;
      if (ownIsFree && (next >= limit || shortNameLength(next) >= declaration.length)) continue;
      if (next >= limit) {
        cramped_ = true;  // no room, and its own name is taken: the text stays as it is
        continue;
      }
      declaration.shortName = next++;
    }
  }
}

// Writes the new names over the occurrences, moving the text between them forward. Without a
// name that grows, the output never overtakes what is still to be read, and the text is its own
// source; with one, the source is a copy.
bool Shortener::write(ShorteningResult& result, std::pmr::memory_resource* tables) {
  if (cramped_) return false;
  // The result's length: every occurrence is written.
  std::int64_t change = 0;
  bool grows = false;
  for (const Table<Declaration>* table : {&symbols_, &locals_}) {
    for (const Declaration& declaration : *table) {
      if (declaration.shortName == kNone) continue;
      const auto difference =
          static_cast<std::int64_t>(shortNameLength(declaration.shortName)) - declaration.length;
      change += static_cast<std::int64_t>(declaration.uses) * difference;
      grows |= difference > 0;
    }
  }
  if (change > 0) return false;
  Table<std::uint8_t> copy(tables);
  const std::uint8_t* source = text_;
  if (grows) {
    copy.assign(text_, text_ + length_);
    source = copy.data();
  }
  std::uint8_t* out = text_;
  std::uint32_t copied = 0;  // the source is written up to here
  for (const Occurrence& occurrence : occurrences_) {
    if (occurrence.declaration == kNone) continue;
    const Declaration& declaration = (occurrence.declaration & kLocalBit)
                                         ? locals_[occurrence.declaration & ~kLocalBit]
                                         : symbols_[occurrence.declaration];
    if (declaration.shortName == kNone) continue;
    std::memmove(out, source + copied, occurrence.at - copied);
    out += occurrence.at - copied;
    spellShortName(declaration.shortName, out);
    out += shortNameLength(declaration.shortName);
    copied = occurrence.at + declaration.length;
  }
  std::memmove(out, source + copied, length_ - copied);
  out += length_ - copied;
  result.length = static_cast<std::uint32_t>(out - text_);
  if (result.length < length_) *out = 0;
  return true;
}

void Shortener::appendNewName(std::string& out, const Declaration& declaration) const {
  if (declaration.shortName == kNone) {
    out.append(nameOf(declaration));
    return;
  }
  std::uint8_t spelled[8];
  spellShortName(declaration.shortName, spelled);
  out.append(reinterpret_cast<const char*>(spelled), shortNameLength(declaration.shortName));
}

void Shortener::writeNameMap(std::string& map) const {
  const auto line = [&](const Declaration& declaration, const Declaration* function) {
    if (declaration.kept != Kept::kNo) {
      map += "kept ";
      map.append(nameOf(declaration));
      map += ' ';
      map += kKeptReasons[static_cast<int>(declaration.kept)];
    } else {
      map += declaration.kind == Kind::kGlobal     ? "global "
             : declaration.kind == Kind::kFunction ? "function "
                                                   : "local ";
      appendNewName(map, declaration);
      map += ' ';
      map.append(nameOf(declaration));
      if (function) {
        map += ' ';
        appendNewName(map, *function);
      }
    }
    map += '\n';
  };
  std::uint32_t function = 0;
  for (const Declaration& symbol : symbols_) {
    line(symbol, nullptr);
    if (symbol.kind != Kind::kFunction) continue;
    const Function& code = functions_[function++];
    for (std::uint32_t local = code.firstLocal; local < code.endLocal; ++local)
      line(locals_[local], &symbol);
  }
}

}  // namespace

ShorteningResult shortenNames(std::uint8_t* text, std::uint32_t length,
                              const ShorteningOptions& options, std::pmr::memory_resource* tables) {
  ShorteningResult result;
  Shortener shortener(text, length, options, tables);
  if (!shortener.readLayout()) return result;
  shortener.count();
  shortener.decideKept();
  shortener.assignSymbolNames();
  shortener.assignLocalNames();
  if (!shortener.write(result, tables)) return result;
  result.layoutRecognised = true;
  result.computedNames = shortener.takeComputedNames();
  if (options.nameMap) shortener.writeNameMap(*options.nameMap);
  return result;
}

std::string describeComputedName(const ComputedName& computed) {
  std::string text = computed.functions ? "ExecuteFunc" : "TriggerRegisterVariableEvent";
  text += " gets a computed name: ";
  const char* what = computed.functions ? "function" : "global";
  if (computed.prefix.empty()) {
    text += std::string("no ") + what + " is renamed";
  } else {
    text += std::string("no ") + what + " whose name starts with \"" + computed.prefix +
            "\" is renamed";
  }
  return text;
}

}  // namespace qf
