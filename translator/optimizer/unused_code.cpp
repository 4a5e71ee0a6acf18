// Reachability marking over the compacted script.
//
// 1. Read the layout: native declarations, `globals`, one global a line, `endglobals`, then
//    functions (header line to `endfunction` line) and native declarations. Anything else and
//    the text is left alone.
// 2. Put both symbol tables into one name hash. A word costs one probe sequence. Of two equal
//    names a global wins over a function, and of two of one kind the first in the order of the
//    shared first-byte Shell sort; that order is worked out only when some name is declared
//    twice, which the hash sees as it is built.
// 3. Marking from a work list: the roots are the functions that take nothing. Scanning a body
//    counts every word that names a global or function; a function counted for the first time
//    joins the list. A kept global's initializer is scanned the same way, so a global named only
//    there stays too. A string literal passed to TriggerRegisterVariableEvent names a global.
// 4. Move the kept text forward in place over the unused functions and the unused globals
//    whose initializer calls nothing but the removable natives.
//
// The work list visits every body at most once; the result is the same whatever the order.
#include "optimizer/unused_code.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "text/byte_scan.h"
#include "text/char_class.h"
#include "text/first_byte_sort.h"

namespace qf {
namespace {

// The tables of one removal all come from the memory resource it is given.
template <typename T>
using Table = std::pmr::vector<T>;

struct Symbol {
  std::uint32_t start;       // first byte of the declaration or header line
  std::uint32_t end;         // one past the LF of the line / `endfunction` line, or text end
  std::uint32_t name;        // first byte of the name
  std::uint32_t nameLength;  // identifier characters in the name
  std::uint32_t useCount;    // saturates instead of wrapping to "unused"
  std::uint32_t body;        // functions: line after the header; globals: after the first '='
                             // (equal to end when the global has no initializer)
};

// Natives whose call in an unused global's initializer does not keep the global.
constexpr std::string_view kRemovableInitializerCalls[] = {
    "GetRandomReal", "GetRandomInt", "Player",      "CreateTrigger", "CreateRegion",
    "Location",      "Rect",         "CreateForce", "CreateGroup",   "CreateTimer"};

constexpr std::string_view kVariableEventNative = "TriggerRegisterVariableEvent";

// Bytes where the body scan has something to do: words, literals and line ends.
constexpr ByteSet kScanStops = ByteSet::where(isIdentifierChar) | ByteSet{'"', '\'', '\n'};

// Open addressing over both sorted symbol tables at once: name hash to record, so that a word
// costs one hash and one probe sequence whether it names a global, a function or nothing. Most
// words name nothing (keywords, natives, locals); the full hash kept in each slot turns them
// away without a visit to the tables or the text. Most of the others name something counted
// already, which counting again would not change: the slot says so, and then neither the
// record nor the declared name (far off in a large script, so a wait for memory each) is read.
class NameTable {
 public:
  explicit NameTable(std::pmr::memory_resource* tables)
      : slots_(tables), globalRanks_(tables), functionRanks_(tables) {}

  // A record reference: 1 + its index in its table, with kFunctionBit for the functions table.
  // In a slot, kCountedBit says that the record has been counted. The indices stay below it:
  // the optimizer takes scripts of at most a quarter of the 4 GiB working buffer, and every
  // declaration line has at least four bytes.
  static constexpr std::uint32_t kFunctionBit = 0x80000000u;
  static constexpr std::uint32_t kCountedBit = 0x40000000u;
  static constexpr std::uint32_t kIndexBits = kCountedBit - 1;

  // The record a reference names, in either table (or the entry at its place in a parallel
  // pair of tables).
  template <typename Records>
  static auto& symbolOf(Records& globals, Records& functions, std::uint32_t reference) {
    return ((reference & kFunctionBit) ? functions : globals)[(reference & kIndexBits) - 1];
  }

  void build(const Table<Symbol>& globals, const Table<Symbol>& functions, const std::uint8_t* text,
             std::uint32_t textLength) {
    std::size_t size = 16;
    while (size < 2 * (globals.size() + functions.size())) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = static_cast<std::uint32_t>(size - 1);
    firstBytes_.fill(false);
    twice_ = false;
    insert(globals, functions, globals, 0, text, textLength);
    insert(globals, functions, functions, kFunctionBit, text, textLength);
    if (twice_) {
      rankByFirstByte(globals, globalRanks_, text);
      rankByFirstByte(functions, functionRanks_, text);
    }
  }

  // Asks for the first slot of a hash's probe sequence from memory, ahead of the lookup.
  void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // Whether some name starts with `byte`: a word that starts otherwise needs no hash.
  bool mayName(std::uint8_t byte) const { return firstBytes_[byte]; }

  // The record named by text[word, word + length) that the word counts, or null; with
  // globalsOnly, only a global. Of equal names (a script that declares one twice) a global wins
  // over a function and the first in sorted order over a later one, as a scan of each sorted
  // group would find them. When no name is declared twice, a record that a slot says is
  // counted is passed over unread: the result is null for a word that names it, and the caller
  // must count every record returned, which the slot then notes.
  Symbol* findToCount(Table<Symbol>& globals, Table<Symbol>& functions, const std::uint8_t* text,
                      std::uint32_t word, std::uint32_t length, std::uint32_t hash,
                      bool globalsOnly) {
    if (!firstBytes_[text[word]]) return nullptr;
    Symbol* found = nullptr;
    std::uint32_t foundRank = 0;
    for (std::uint32_t slot = hash & mask_; slots_[slot].reference != 0;
         slot = (slot + 1) & mask_) {
      Slot& candidate = slots_[slot];
      if (candidate.hash != hash) continue;
      const bool function = (candidate.reference & kFunctionBit) != 0;
      if (function && globalsOnly) continue;
      // Counted: whether or not the word names it, the word changes nothing there. Another
      // record of the same hash further on may still be the word's.
      if (!twice_ && (candidate.reference & kCountedBit) != 0) continue;
      Symbol& symbol = symbolOf(globals, functions, candidate.reference);
      if (symbol.nameLength != length || std::memcmp(text + symbol.name, text + word, length) != 0)
        continue;
      if (!twice_) {  // no name is declared twice: this is the only one
        candidate.reference |= kCountedBit;
        return &symbol;
      }
      const std::uint32_t rank = rankOf(candidate.reference);
      if (!found || rank < foundRank) {
        found = &symbol;
        foundRank = rank;
      }
    }
    return found;
  }

  // The hash of the name text[at, at + length), read eight bytes at a time: a multiply per
  // eight bytes instead of one per byte. The text ends at textLength; no read goes past it.
  static std::uint32_t hashName(const std::uint8_t* text, std::uint32_t at, std::uint32_t length,
                                std::uint32_t textLength) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = length * kMultiplier;
    const std::uint8_t* name = text + at;
    std::uint32_t left = length;
    for (; left >= 8; left -= 8, name += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, name, 8);
      hash = (hash ^ chunk) * kMultiplier;
      hash ^= hash >> 29;
    }
    if (left > 0) {
      std::uint64_t chunk = 0;
      if (textLength - static_cast<std::uint32_t>(name - text) >= 8) {
        std::memcpy(&chunk, name, 8);
        chunk &= ~std::uint64_t{0} >> (64 - 8 * left);
      } else {
        for (std::uint32_t index = left; index-- > 0;) chunk = chunk << 8 | name[index];
      }
      hash = (hash ^ chunk) * kMultiplier;
    }
    hash ^= hash >> 32;
    hash *= 0xFF51AFD7ED558CCDull;
    return static_cast<std::uint32_t>(hash ^ (hash >> 29));
  }

 private:
  struct Slot {
    std::uint32_t reference = 0;  // 0 is an empty slot
    std::uint32_t hash = 0;       // the name's full hash
  };

  // Globals before functions, and in each table the sorted order.
  std::uint32_t rankOf(std::uint32_t reference) const {
    return (reference & kFunctionBit) | symbolOf(globalRanks_, functionRanks_, reference);
  }

  // Notes a name met twice (in either table) on the way to a free slot.
  void insert(const Table<Symbol>& globals, const Table<Symbol>& functions,
              const Table<Symbol>& table, std::uint32_t kind, const std::uint8_t* text,
              std::uint32_t textLength) {
    for (std::size_t index = 0; index < table.size(); ++index) {
      const Symbol& symbol = table[index];
      const std::uint32_t hash = hashName(text, symbol.name, symbol.nameLength, textLength);
      std::uint32_t slot = hash & mask_;
      for (; slots_[slot].reference != 0; slot = (slot + 1) & mask_) {
        if (slots_[slot].hash != hash || twice_) continue;
        const Symbol& other = symbolOf(globals, functions, slots_[slot].reference);
        twice_ = other.nameLength == symbol.nameLength &&
                 std::memcmp(text + other.name, text + symbol.name, symbol.nameLength) == 0;
      }
      const std::uint32_t counted = symbol.useCount != 0 ? kCountedBit : 0;
      slots_[slot] = Slot{kind | counted | static_cast<std::uint32_t>(index + 1), hash};
      firstBytes_[text[symbol.name]] = true;
    }
  }

  // Each record's place when the table is sorted by the first byte of the name with the shared
  // Shell sort. Strictly greater: moving a record ahead of equal keys too would make every
  // insertion pass quadratic in a large group (thousands of names starting with "udg_"). The
  // sort moves keys only, so the order is the one that sorting the records would give.
  static void rankByFirstByte(const Table<Symbol>& table, Table<std::uint32_t>& ranks,
                              const std::uint8_t* text) {
    std::pmr::memory_resource* const tables = ranks.get_allocator().resource();
    struct Key {
      std::uint32_t index;
      std::uint8_t firstByte;
    };
    Table<Key> keys(table.size(), Key{}, tables);
    for (std::size_t index = 0; index < table.size(); ++index)
      keys[index] = Key{static_cast<std::uint32_t>(index), text[table[index].name]};
    shellSort(keys.data(), keys.size(), [](const Key& moving, const Key& other) {
      return other.firstByte > moving.firstByte;
    });
    ranks.assign(table.size(), 0);
    for (std::size_t place = 0; place < keys.size(); ++place)
      ranks[keys[place].index] = static_cast<std::uint32_t>(place);
  }

  Table<Slot> slots_;
  std::uint32_t mask_ = 0;
  std::array<bool, 256> firstBytes_{};  // whether some name starts with the byte
  bool twice_ = false;                  // some name is declared twice
  Table<std::uint32_t> globalRanks_;    // places in sorted order, only when twice_
  Table<std::uint32_t> functionRanks_;
};

class Remover {
 public:
  Remover(std::uint8_t* text, std::uint32_t length, std::pmr::memory_resource* tables)
      : text_(text),
        length_(length),
        globals_(tables),
        functions_(tables),
        names_(tables),
        workList_(tables) {}

  bool readLayout();
  void mark();
  RemovalResult copyKept();

 private:
  std::uint32_t nextLine(std::uint32_t at) const;
  std::uint32_t literalEnd(std::uint32_t at) const;
  std::uint32_t rawcodeEnd(std::uint32_t at) const;
  bool lineIs(std::uint32_t at, std::string_view content) const;
  std::uint32_t endfunctionLine(std::uint32_t at) const;
  bool isBlankAt(std::uint32_t at) const { return at < length_ && isBlank(text_[at]); }
  bool keywordAt(std::uint32_t at, std::string_view word) const;
  bool isNativeDeclaration(std::uint32_t at) const;
  bool readGlobal(std::uint32_t at, Symbol& global) const;
  bool readFunction(std::uint32_t at, Symbol& function) const;
  std::uint32_t nameEnd(std::uint32_t at) const;

  void count(Symbol* symbol);
  void countWord(std::uint32_t word, std::uint32_t wordLength, std::uint32_t hash);
  void scanCode(std::uint32_t from, std::uint32_t to);
  void prefetchCode(const Symbol& symbol) const;
  bool initializerKeepsGlobal(const Symbol& global) const;

  std::uint8_t* text_;  // read throughout, written only by copyKept
  std::uint32_t length_;
  Table<Symbol> globals_;
  Table<Symbol> functions_;
  NameTable names_;
  // Functions and globals whose code is to be scanned, in the order they were counted; those
  // from workNext_ on are still to come.
  Table<Symbol*> workList_;
  std::size_t workNext_ = 0;
};

// One past the LF that ends the line starting at `at`, or the text's end. A string literal may
// hold line ends of its own; they do not end the line.
std::uint32_t Remover::nextLine(std::uint32_t at) const {
  const std::uint8_t* const end = text_ + length_;
  while (at < length_) {
    at = static_cast<std::uint32_t>(findFirstOf(text_ + at, end, '\n', '"', '\'') - text_);
    if (at == length_) break;
    const std::uint8_t byte = text_[at++];
    if (byte == '\n') return at;
    at = byte == '"' ? literalEnd(at) : rawcodeEnd(at);
  }
  return length_;
}

// One past the closing quote of the string literal whose first content byte is at `at`.
std::uint32_t Remover::literalEnd(std::uint32_t at) const {
  const std::uint8_t* const end = text_ + length_;
  while (at < length_) {
    at = static_cast<std::uint32_t>(findFirstOf(text_ + at, end, '"', '\\') - text_);
    if (at == length_) break;
    if (text_[at++] == '"') return at;
    if (at < length_) ++at;  // the byte after a backslash
  }
  return length_;
}

// One past the closing quote of a rawcode literal ('A', 'hfoo', '\\') whose first content
// byte is at `at`; a quote with no close in reach is left as a byte of its own.
std::uint32_t Remover::rawcodeEnd(std::uint32_t at) const {
  constexpr std::uint32_t kLongestRawcode = 8;  // four characters, each possibly escaped
  for (std::uint32_t end = at; end < length_ && end < at + kLongestRawcode; ++end) {
    if (text_[end] == '\\') {
      ++end;
    } else if (text_[end] == '\'') {
      return end + 1;
    } else if (text_[end] == '\n') {
      break;
    }
  }
  return at;
}

// Whether the line starting at `at` is exactly `content` (which holds no quote).
bool Remover::lineIs(std::uint32_t at, std::string_view content) const {
  const auto size = static_cast<std::uint32_t>(content.size());
  return length_ - at >= size && bufferStartsWith(text_ + at, content) &&
         (at + size == length_ || text_[at + size] == '\n');
}

// The start of the first line from the line start `at` on that is exactly `endfunction`, or
// the text's end. Lines are followed as nextLine does, over string and rawcode literals, but
// sixteen bytes at a time: every line end in a block is tried from one compare of the block,
// where a call of nextLine a line would cost more than the line's bytes.
std::uint32_t Remover::endfunctionLine(std::uint32_t at) const {
  constexpr std::string_view kEnd = "endfunction";
  if (lineIs(at, kEnd)) return at;
  while (at < length_) {
    if (kVectorUnit && length_ - at >= 64) {
      // 64 bytes at once, where the processor compares sixteen at a time: a bit for every
      // line end and quote, taken in order.
      std::uint64_t marks = 0;
      for (std::uint32_t block = 0; block < 4; ++block) {
        marks |= std::uint64_t{bitsOfAny(text_ + at + 16 * block, std::uint8_t{'\n'},
                                         std::uint8_t{'"'}, std::uint8_t{'\''})}
                 << (16 * block);
      }
      std::uint32_t next = at + 64;  // where the next reading starts
      for (; marks != 0; marks &= marks - 1) {
        const std::uint32_t mark = at + static_cast<std::uint32_t>(std::countr_zero(marks)) + 1;
        const std::uint8_t byte = text_[mark - 1];
        if (byte == '\n') {
          if (text_[mark] == 'e' && lineIs(mark, kEnd)) return mark;
          continue;
        }
        // A literal: its line ends are no lines.
        next = byte == '"' ? literalEnd(mark) : rawcodeEnd(mark);
        break;
      }
      at = next;
      continue;
    }
    if (length_ - at < 16) {
      const std::uint8_t byte = text_[at++];
      if (byte == '\n') {
        if (lineIs(at, kEnd)) return at;
      } else if (byte == '"') {
        at = literalEnd(at);
      } else if (byte == '\'') {
        at = rawcodeEnd(at);
      }
      continue;
    }
    std::uint64_t halves[2];
    markAny(halves, text_ + at, std::uint8_t{'\n'}, std::uint8_t{'"'}, std::uint8_t{'\''});
    std::uint32_t next = at + 16;  // where the next block starts
    bool literal = false;          // met in the block: the scan goes on behind it
    for (std::uint32_t half = 0; half < 2 && !literal; ++half) {
      for (std::uint64_t marks = halves[half]; marks != 0; marks &= marks - 1) {
        const std::uint32_t mark =
            at + half * 8 + static_cast<std::uint32_t>(std::countr_zero(marks)) / 8 + 1;
        const std::uint8_t byte = text_[mark - 1];
        if (byte == '\n') {
          if (lineIs(mark, kEnd)) return mark;
          continue;
        }
        // A literal: its line ends are no lines.
        next = byte == '"' ? literalEnd(mark) : rawcodeEnd(mark);
        literal = true;
        break;
      }
    }
    at = next;
  }
  return length_;
}

std::uint32_t Remover::nameEnd(std::uint32_t at) const {
  while (at < length_ && isIdentifierChar(text_[at])) ++at;
  return at;
}

// The word followed by a blank (space or tab: compaction keeps either between two words).
bool Remover::keywordAt(std::uint32_t at, std::string_view word) const {
  return length_ - at >= word.size() && bufferStartsWith(text_ + at, word) &&
         isBlankAt(at + static_cast<std::uint32_t>(word.size()));
}

bool Remover::isNativeDeclaration(std::uint32_t at) const {
  if (keywordAt(at, "constant")) at += 9;
  return keywordAt(at, "native");
}

// `[constant ]type [array ]name[=initializer]`, one a line.
bool Remover::readGlobal(std::uint32_t at, Symbol& global) const {
  const std::uint32_t lineEnd = nextLine(at);
  if (lineEnd == length_ && (lineEnd == at || text_[lineEnd - 1] != '\n')) return false;
  std::uint32_t position = at;
  if (keywordAt(position, "constant")) position += 9;
  const std::uint32_t typeEnd = nameEnd(position);
  if (typeEnd == position || typeEnd >= lineEnd || !isBlankAt(typeEnd)) return false;
  position = typeEnd + 1;
  if (keywordAt(position, "array")) position += 6;
  const std::uint32_t name = position;
  const std::uint32_t end = nameEnd(name);
  if (end == name) return false;
  global = Symbol{at, lineEnd, name, end - name, 0, lineEnd};
  if (text_[end] == '=') global.body = end + 1;
  return true;
}

// `[constant ]function name takes ...` up to the line `endfunction`.
bool Remover::readFunction(std::uint32_t at, Symbol& function) const {
  std::uint32_t position = at;
  if (keywordAt(position, "constant")) position += 9;
  if (!keywordAt(position, "function")) return false;
  position += 9;
  const std::uint32_t name = position;
  const std::uint32_t end = nameEnd(name);
  if (end == name) return false;
  // `takes` follows the name; a function that takes nothing is a root.
  if (!isBlankAt(end) || !keywordAt(end + 1, "takes")) return false;
  const bool root = keywordAt(end + 7, "nothing");
  const std::uint32_t bodyStart = nextLine(at);

  // The body ends at the first line that is exactly `endfunction`.
  if (bodyStart >= length_) return false;
  const std::uint32_t endLine = endfunctionLine(bodyStart);
  if (endLine >= length_) return false;
  const std::uint32_t lineEnd = endLine + 11 == length_ ? length_ : endLine + 12;
  function = Symbol{at, lineEnd, name, end - name, root ? 1u : 0u, bodyStart};
  return true;
}

bool Remover::readLayout() {
  std::uint32_t at = 0;
  while (at < length_ && isNativeDeclaration(at)) at = nextLine(at);
  if (at >= length_ || !lineIs(at, "globals")) return false;
  at = nextLine(at);
  globals_.reserve(length_ / 256);
  for (;;) {
    if (at >= length_) return false;
    if (lineIs(at, "endglobals")) break;
    Symbol global;
    if (!readGlobal(at, global)) return false;
    globals_.push_back(global);
    at = global.end;
  }
  at = nextLine(at);
  functions_.reserve(length_ / 256);
  while (at < length_) {
    if (isNativeDeclaration(at)) {
      at = nextLine(at);
      continue;
    }
    Symbol function;
    if (!readFunction(at, function)) return false;
    functions_.push_back(function);
    at = function.end;
  }
  return true;
}

void Remover::count(Symbol* symbol) {
  if (symbol->useCount == 0) workList_.push_back(symbol);
  if (symbol->useCount != UINT32_MAX) ++symbol->useCount;
}

void Remover::countWord(std::uint32_t word, std::uint32_t wordLength, std::uint32_t hash) {
  if (Symbol* symbol =
          names_.findToCount(globals_, functions_, text_, word, wordLength, hash, false))
    count(symbol);
}

// Counts the names in text_[from, to), outside string literals.
//
// The code is read 64 bytes at a time: one pass of block compares gives a bit for every
// identifier character and every byte that ends a line or opens a literal, and the scan goes
// from one word start or such byte to the next by the bits. A word's length is the run of its
// bits. Words, line ends and literals are met in the order of the text, as a byte-by-byte scan
// would meet them; the last 64 bytes of the text are taken byte by byte, and so is every byte
// where the processor has no vector unit.
void Remover::scanCode(std::uint32_t from, std::uint32_t to) {
  // Words are looked up some at a time: their slots are asked for from memory as they are
  // met and looked at once a batch is full, so that the waits for the slots of a script larger
  // than the caches overlap. Counting in another order changes nothing.
  struct PendingWord {
    std::uint32_t at, length, hash;
  };
  constexpr std::size_t kPendingWords = 8;
  PendingWord pending[kPendingWords];
  std::size_t pendingCount = 0;
  const auto lookUpPending = [&] {
    for (std::size_t index = 0; index < pendingCount; ++index)
      countWord(pending[index].at, pending[index].length, pending[index].hash);
    pendingCount = 0;
  };
  bool variableEventCall = false;  // a string on this line names a global for the game
  const auto word = [&](std::uint32_t at, std::uint32_t end) {
    const std::string_view name(reinterpret_cast<const char*>(text_ + at), end - at);
    if (name == kVariableEventNative) variableEventCall = true;
    if (names_.mayName(text_[at])) {
      const std::uint32_t hash = NameTable::hashName(text_, at, end - at, length_);
      names_.prefetch(hash);
      pending[pendingCount++] = PendingWord{at, end - at, hash};
      if (pendingCount == kPendingWords) lookUpPending();
    }
  };
  // `at` on an opening double quote; returns the position behind the literal.
  const auto literal = [&](std::uint32_t at) {
    if (!variableEventCall) return std::min(literalEnd(at + 1), to);
    const std::uint32_t content = ++at;
    bool plainName = true;
    while (at < to && text_[at] != '"') {
      if (text_[at] == '\\') {
        plainName = false;
        ++at;
      } else if (!isIdentifierChar(text_[at])) {
        plainName = false;
      }
      ++at;
    }
    if (plainName && at > content) {
      const std::uint32_t hash = NameTable::hashName(text_, content, at - content, length_);
      if (Symbol* global =
              names_.findToCount(globals_, functions_, text_, content, at - content, hash, true))
        count(global);
    }
    return at + 1;
  };
  std::uint32_t at = from;
  // Only where the processor compares sixteen bytes at once: the 32-bit Windows build has no
  // vector unit, and there the block compares would cost more than the byte-by-byte scan.
  while (kVectorUnit && at < to && length_ - at >= 64) {
    std::uint64_t identifiers = 0, stops = 0;
    for (std::uint32_t block = 0; block < 4; ++block) {
      std::uint32_t blockIdentifiers, blockStops;
      identifierAndStopBits(text_ + at + 16 * block, blockIdentifiers, blockStops,
                            std::uint8_t{'\n'}, std::uint8_t{'"'}, std::uint8_t{'\''});
      identifiers |= std::uint64_t{blockIdentifiers} << (16 * block);
      stops |= std::uint64_t{blockStops} << (16 * block);
    }
    // The byte before `at` is never an identifier character: a scan starts at a line start or
    // behind an `=`, and a block starts behind a word, a literal or another block whose words
    // all ended inside it.
    std::uint64_t events = (identifiers & ~(identifiers << 1)) | stops;
    if (to - at < 64) events &= (std::uint64_t{1} << (to - at)) - 1;
    std::uint32_t next = at + 64;
    while (events != 0) {
      const auto bit = static_cast<std::uint32_t>(std::countr_zero(events));
      const std::uint32_t position = at + bit;
      const std::uint8_t byte = text_[position];
      if (byte == '\n') {
        variableEventCall = false;
      } else if (byte == '"') {
        next = literal(position);
        break;
      } else if (byte == '\'') {
        next = rawcodeEnd(position + 1);
        break;
      } else {
        const std::uint64_t rest = ~identifiers >> bit;
        if (rest == 0) {  // the word goes on into the next block; the text ends at a NUL
          std::uint32_t end = at + 64;
          while (isIdentifierChar(text_[end])) ++end;
          word(position, end);
          next = end;
          break;
        }
        word(position, position + static_cast<std::uint32_t>(std::countr_zero(rest)));
      }
      events &= events - 1;
    }
    at = next;
  }
  while (at < to) {
    while (at < to && !kScanStops[text_[at]]) ++at;  // operators, blanks, parentheses
    if (at == to) break;
    const std::uint8_t byte = text_[at];
    if (byte == '"') {
      at = literal(at);
    } else if (byte == '\'') {
      at = rawcodeEnd(at + 1);
    } else if (isIdentifierChar(byte)) {
      // The text ends at a NUL, which ends every word.
      std::uint32_t end = at + 1;
      while (isIdentifierChar(text_[end])) ++end;
      word(at, end);
      at = end;
    } else {
      if (byte == '\n') variableEventCall = false;
      ++at;
    }
  }
  lookUpPending();
}

// An unused global stays when its initializer calls anything but the removable natives.
bool Remover::initializerKeepsGlobal(const Symbol& global) const {
  for (std::uint32_t at = global.body; at < global.end; ++at) {
    if (text_[at] != '(' || !isIdentifierChar(text_[at - 1])) continue;
    std::uint32_t nameStart = at;
    while (nameStart > global.body && isIdentifierChar(text_[nameStart - 1])) --nameStart;
    const std::string_view called(reinterpret_cast<const char*>(text_ + nameStart), at - nameStart);
    if (std::find(std::begin(kRemovableInitializerCalls), std::end(kRemovableInitializerCalls),
                  called) == std::end(kRemovableInitializerCalls))
      return true;
  }
  return false;
}

void Remover::mark() {
  names_.build(globals_, functions_, text_, length_);
  // Every symbol joins the list at most once as it is counted, a global kept for its
  // initializer once more before that.
  workList_.reserve(2 * globals_.size() + functions_.size());
  for (Symbol& function : functions_)
    if (function.useCount != 0) workList_.push_back(&function);
  // Globals that stay for their initializer keep what that initializer names.
  for (Symbol& global : globals_)
    if (global.body != global.end && initializerKeepsGlobal(global)) workList_.push_back(&global);
  // The list is worked through in order, so the code scanned next is known while the current
  // code is scanned: its first lines are asked for from memory then. In a script larger than
  // the caches every body lies somewhere else, and its first lines would otherwise be waited
  // for one after another.
  while (workNext_ < workList_.size()) {
    const Symbol* symbol = workList_[workNext_++];
    if (workNext_ < workList_.size()) prefetchCode(*workList_[workNext_]);
    // A function's code is its body (the `endfunction` line names nothing); a global's code is
    // its initializer.
    scanCode(symbol->body, symbol->end);
  }
}

void Remover::prefetchCode(const Symbol& symbol) const {
  constexpr std::uint32_t kPrefetchedBytes = 2048;
  const std::uint32_t end = std::min(symbol.end, symbol.body + kPrefetchedBytes);
  for (std::uint32_t line = symbol.body & ~63u; line < end; line += 64)
    __builtin_prefetch(text_ + line);
}

// Moves the kept stretches forward over the removed ones; the text is ours to write. The
// tables are in the order of the script, globals before functions, so the removed stretches
// come in order too.
RemovalResult Remover::copyKept() {
  RemovalResult result;
  result.layoutRecognised = true;
  std::uint8_t* out = text_;
  std::uint32_t at = 0;  // the start of the stretch not yet moved
  const auto remove = [&](const Symbol& symbol) {
    std::memmove(out, text_ + at, symbol.start - at);
    out += symbol.start - at;
    at = symbol.end;
  };
  for (const Symbol& global : globals_) {
    if (global.useCount != 0) continue;
    if (global.body != global.end && initializerKeepsGlobal(global)) continue;
    remove(global);
    ++result.globalsRemoved;
  }
  for (const Symbol& function : functions_) {
    if (function.useCount != 0) continue;
    remove(function);
    ++result.functionsRemoved;
  }
  std::memmove(out, text_ + at, length_ - at);
  out += length_ - at;
  result.length = static_cast<std::uint32_t>(out - text_);
  if (result.length < length_) *out = 0;
  return result;
}

}  // namespace

RemovalResult removeUnusedCode(std::uint8_t* text, std::uint32_t length,
                               std::pmr::memory_resource* tables) {
  Remover remover(text, length, tables);
  if (!remover.readLayout()) return RemovalResult{};
  remover.mark();
  return remover.copyKept();
}

}  // namespace qf
