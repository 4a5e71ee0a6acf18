/*
 * Builds indexes over a finished define table so that a use, a setdef or an undef finds the same
 * record that walking its first-byte group in table order would pick. build() does the work in a
 * fixed order: it fills the per-first-byte groups, the open-addressed hash of plain head names
 * (heads of one name linked in table order through nextSameName_), the irregular head list, the
 * scope parent tree, and then the (chain, scope) map for long chains. Every later query reads
 * through table_, which must outlive the lookup and keep its order. findUse checks the plain chain
 * first and then only those irregular heads that come before it in table order; findExact serves
 * setdef and undef.
 */
#include "expansion/define_lookup.h"

#include <cstring>

#include "defines/name_hash.h"
#include "text/char_class.h"

namespace qf {
namespace {

// An empty name is never plain, so it goes to the irregular list, where irregularMatch matches it
// at any text.
bool plainName(const DefineRecord& record) {
  if (record.nameLength == 0) return false;
  for (std::uint32_t i = 0; i < record.nameLength; ++i) {
    if (!isIdentifierChar(record.name[i])) return false;
  }
  return true;
}

// Lengths of 63 and up share bit 63, so the mask can let a long word through; firstPlainHead still
// compares the full name. Example: length 3 gives 8, length 100 gives bit 63.
std::uint64_t lengthBit(std::uint32_t length) {
  return std::uint64_t{1} << (length < 63 ? length : 63);
}

// Chains up to this long are walked; longer ones go through the scope map.
constexpr std::uint32_t kShortChain = 8;

// Mixes both keys so that the many scopes of one chain spread over the slots; callers mask the
// result to the table size.
std::uint32_t hashChainScope(std::uint32_t chain, std::int32_t scope) {
  return (chain * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(scope) * 0x85EBCA77u);
}

}  // namespace

// Every member is reset here, so calling build again over another table drops the old state.
void DefineLookup::build(const DefineTable& table) {
  table_ = &table;
  const std::size_t count = table.size();
  // Masking with size - 1 needs hashSlotsFor to return a power of two, and probing stops only at
  // an empty slot, so at least one slot must stay empty.
  slots_.assign(hashSlotsFor(count), NameSlot{kNoRecord, 0});
  nextSameName_.assign(count, kNoRecord);
  irregular_.clear();
  groups_.fill(Group{});
  startsName_.fill(false);
  startsPair_.fill(0);

  // Both vectors are indexed by a chain's first head: the chain's current tail and its number of
  // heads.
  std::vector<std::uint32_t> lastSameName(count, kNoRecord);
  std::vector<std::uint32_t> chainLength(count, 0);
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (std::uint32_t index = 0; index < count; ++index) {
    const DefineRecord& record = table[index];
    const std::uint8_t first = record.name[0];
    // Continuations are counted here too, so these bit sets cover every record, not only heads.
    if (first >= 'A' && first <= 0x7F) startsName_[first] = true;
    if (record.nameLength >= 2) {
      const std::uint8_t second = record.name[1];
      // A 256-bit set per first byte. Example: `AB` sets word 65 * 4 + 66 / 64 = 261, bit 66 % 64
      // = 2.
      startsPair_[first * 4u + (second >> 6)] |= std::uint64_t{1} << (second & 63u);
    } else {
      // A one-byte name may match before any following byte, so every second byte is allowed.
      for (std::uint32_t word = 0; word < 4; ++word)
        startsPair_[first * 4u + word] = ~std::uint64_t{0};
    }
    // Continuations go into neither the groups nor the hash; findExact reaches them from their
    // head.
    if (record.scope == kScopeContinuation) continue;
    Group& group = groups_[first];
    if (!plainName(record)) {
      // This relies on a group's records standing together in the table, so that its irregular
      // heads form one contiguous range.
      if (group.irregularBegin == group.irregularEnd) {
        group.irregularBegin = static_cast<std::uint32_t>(irregular_.size());
      }
      irregular_.push_back(index);
      group.irregularEnd = static_cast<std::uint32_t>(irregular_.size());
      continue;
    }
    group.plainLengths |= lengthBit(record.nameLength);
    const std::uint32_t hash = hashName(record.name, record.nameLength);
    for (std::uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t head = slots_[slot].head;
      if (head == kNoRecord) {
        slots_[slot] = NameSlot{index, hash};
        lastSameName[index] = index;
        chainLength[index] = 1;
        break;
      }
      const DefineRecord& other = table[head];
      if (other.nameLength == record.nameLength &&
          std::memcmp(other.name, record.name, record.nameLength) == 0) {
        // Appending at the tail keeps each chain in table order, which the first-visible rule in
        // findUse depends on.
        nextSameName_[lastSameName[head]] = index;
        lastSameName[head] = index;
        ++chainLength[head];
        break;
      }
    }
  }
  // buildLongChains uses scope data and the finished chains, so it must run after both.
  buildScopeTree();
  buildLongChains(chainLength);
}

// Scopes are numbered in the order of their headers and nest properly, so a stack of the scopes
// still open at each header gives every scope the one around it.
void DefineLookup::buildScopeTree() {
  const DefineTable& table = *table_;
  const std::size_t scopes = table.scopeCount();
  scopeParent_.assign(scopes + 1, 0);
  std::vector<std::int32_t> open;
  for (std::int32_t number = 1; number <= static_cast<std::int32_t>(scopes); ++number) {
    // Example: scopes 1 [0,50), 2 [10,20) and 3 [30,40). At scope 3 the stack holds 1 and 2; 2
    // ends at 20, which is at or before 30, so it is popped and 3's parent is 1.
    while (!open.empty() && table.scope(open.back()).end <= table.scope(number).start) {
      open.pop_back();
    }
    scopeParent_[number] = open.empty() ? 0 : open.back();
    open.push_back(number);
  }
}

void DefineLookup::buildLongChains(const std::vector<std::uint32_t>& chainLength) {
  const DefineTable& table = *table_;
  longChain_.assign(table.size(), false);
  chainGlobal_.assign(table.size(), kNoRecord);
  std::size_t entries = 0;
  for (std::uint32_t head = 0; head < table.size(); ++head) {
    // Only the records of long chains are counted, so the map is sized for the entries it will
    // actually hold.
    if (chainLength[head] > kShortChain) entries += chainLength[head];
  }
  chainScopes_.assign(hashSlotsFor(entries), ChainScope{kNoRecord, 0, kNoRecord});
  const std::uint32_t mask = static_cast<std::uint32_t>(chainScopes_.size() - 1);
  for (std::uint32_t chain = 0; chain < table.size(); ++chain) {
    if (chainLength[chain] <= kShortChain) continue;
    longChain_[chain] = true;
    // nextSameName_ links heads only; continuations never enter the map.
    for (std::uint32_t index = chain; index != kNoRecord; index = nextSameName_[index]) {
      const std::int32_t scope = table[index].scope;
      if (scope == kScopeGlobal) {
        if (chainGlobal_[chain] == kNoRecord) chainGlobal_[chain] = index;
        continue;
      }
      for (std::uint32_t slot = hashChainScope(chain, scope) & mask;; slot = (slot + 1) & mask) {
        ChainScope& entry = chainScopes_[slot];
        if (entry.chain == kNoRecord) {
          entry = ChainScope{chain, scope, index};
          break;
        }
        // The first record met for a scope is kept, because it is the one table order would reach
        // first.
        if (entry.chain == chain && entry.scope == scope) break;  // an earlier record wins
      }
    }
  }
}

std::int32_t DefineLookup::innermostScope(Position position) const {
  const DefineTable& table = *table_;
  // The last scope whose body starts at or before the position; scope starts rise with the
  // scope number.
  std::int32_t low = 1, high = static_cast<std::int32_t>(table.scopeCount());
  std::int32_t last = 0;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (table.scope(middle).start <= position) {
      last = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  // Every scope that holds the position encloses that one.
  while (last != 0 && position >= table.scope(last).end) last = scopeParent_[last];
  return last;
}

std::uint32_t DefineLookup::chainScopeSlot(std::uint32_t chain, std::int32_t scope) const {
  const std::uint32_t mask = static_cast<std::uint32_t>(chainScopes_.size() - 1);
  for (std::uint32_t slot = hashChainScope(chain, scope) & mask;; slot = (slot + 1) & mask) {
    const ChainScope& entry = chainScopes_[slot];
    if (entry.chain == kNoRecord) return kNoRecord;
    if (entry.chain == chain && entry.scope == scope) return entry.record;
  }
}

std::uint32_t DefineLookup::firstVisibleInLongChain(std::uint32_t chain, Position position) const {
  if (position != kOutsideText) {
    // Scopes nest in header order, so walking outward from the innermost scope meets the chain's
    // scopes in the same order table order would, and the first hit wins. Outside the text only
    // global records can match.
    for (std::int32_t scope = innermostScope(position); scope != 0; scope = scopeParent_[scope]) {
      const std::uint32_t record = chainScopeSlot(chain, scope);
      if (record != kNoRecord) return record;
    }
  }
  return chainGlobal_[chain];
}

std::uint32_t DefineLookup::firstPlainHead(const std::uint8_t* name, std::uint32_t length,
                                           std::uint32_t hash) const {
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (std::uint32_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const NameSlot& entry = slots_[slot];
    if (entry.head == kNoRecord) return kNoRecord;
    // Comparing the cached hash first avoids loading the record for most colliding slots.
    if (entry.hash != hash) continue;
    const std::uint32_t head = entry.head;
    const DefineRecord& record = (*table_)[head];
    if (record.nameLength != length) continue;
    std::uint32_t same = 0;  // names are short: no call for the comparison
    while (same < length && record.name[same] == name[same]) ++same;
    if (same == length) return head;
  }
}

// An irregular name matches when the text begins with the whole name and either the text's next
// byte is no identifier character or the name's own last byte is none (so `A.` matches in
// `A.B`). The text ends at a NUL at the latest, which no name holds.
bool DefineLookup::irregularMatch(const DefineRecord& record, const std::uint8_t* text) const {
  const std::uint32_t length = record.nameLength;
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] != record.name[i]) return false;
  }
  // An empty name always matches.
  return length == 0 || !isIdentifierChar(text[length]) ||
         !isIdentifierChar(record.name[length - 1]);
}

std::uint32_t DefineLookup::findUse(const std::uint8_t* text, std::uint32_t wordLength,
                                    std::uint32_t wordHash, Position position) const {
  const Group& group = groups_[text[0]];
  std::uint32_t best = kNoRecord;
  if (wordLength > 0 && (group.plainLengths & lengthBit(wordLength))) {
    const std::uint32_t chain = firstPlainHead(text, wordLength, wordHash);
    // When no chain is found, the short walk below does nothing, and best stays kNoRecord.
    if (chain != kNoRecord && longChain_[chain]) {
      best = firstVisibleInLongChain(chain, position);
    } else {
      for (std::uint32_t index = chain; index != kNoRecord; index = nextSameName_[index]) {
        if (table_->visible(index, position)) {
          best = index;
          break;
        }
      }
    }
  }
  for (std::uint32_t i = group.irregularBegin; i < group.irregularEnd; ++i) {
    const std::uint32_t index = irregular_[i];
    // The irregular heads are in table order and best is the earliest plain match, so no irregular
    // head after it can win.
    if (index > best) break;  // kNoRecord is above every index
    if (irregularMatch((*table_)[index], text) && table_->visible(index, position)) return index;
  }
  return best;
}

template <typename Take>
std::uint32_t DefineLookup::findExact(const std::uint8_t* name, std::uint32_t length,
                                      Take take) const {
  const DefineTable& table = *table_;
  bool plain = length > 0;
  for (std::uint32_t i = 0; plain && i < length; ++i) plain = isIdentifierChar(name[i]);
  if (plain) {
    for (std::uint32_t head = firstPlainHead(name, length, hashName(name, length));
         head != kNoRecord; head = nextSameName_[head]) {
      std::uint32_t index = head;
      // Each head is followed by its continuations, so a setdef or undef can target any overload.
      do {
        if (take(index)) return index;
        ++index;
      } while (index < table.size() && table[index].scope == kScopeContinuation);
    }
    return kNoRecord;
  }
  // An empty name begins with its terminator.
  const std::uint8_t first = length > 0 ? name[0] : name[length];
  const std::uint32_t begin = table.index().first(first);
  if (begin == FirstCharIndex::kNone) return kNoRecord;
  // Irregular names are not in the hash, so the whole first-byte range is scanned, continuations
  // included.
  for (std::uint32_t index = begin; index < table.index().end(first); ++index) {
    const DefineRecord& record = table[index];
    if (record.nameLength == length && std::memcmp(record.name, name, length) == 0 && take(index)) {
      return index;
    }
  }
  return kNoRecord;
}

std::uint32_t DefineLookup::findSetdefTarget(const std::uint8_t* name, std::uint32_t length,
                                             Position position, std::uint32_t parameters) const {
  return findExact(name, length, [&](std::uint32_t index) {
    // The overload must match by parameter count as well as visibility.
    return (*table_)[index].parameters == parameters && table_->visible(index, position);
  });
}

std::uint32_t DefineLookup::findUndefTarget(const std::uint8_t* name, std::uint32_t length,
                                            Position position) const {
  return findExact(name, length,
                   [&](std::uint32_t index) { return table_->visible(index, position); });
}

}  // namespace qf
