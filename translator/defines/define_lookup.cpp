/*
 * Indexes a define table for the lookups of phase 3. Names made only of identifier characters go
 * into an open-addressed hash with linear probing; each slot holds the lowest table index of a
 * name, and nextSameName_ chains the later records of that name in table order. Every other name
 * goes into irregular_, reached by a range per first byte. A per-first-byte bitmask of plain name
 * lengths rejects most words without hashing. build must run before any find, and the table it was
 * given must stay alive and unchanged while the lookups are used.
 */
#include "defines/define_lookup.h"

#include <cstring>

#include "defines/name_hash.h"
#include "text/char_class.h"

namespace qf {
namespace {

bool plainName(const DefineRecord& record) {
  if (record.nameLength == 0) return false;
  for (std::uint32_t i = 0; i < record.nameLength; ++i) {
    if (!isIdentifierChar(record.name[i])) return false;
  }
  return true;
}

std::uint64_t lengthBit(std::uint32_t length) {
  // Lengths of 63 or more share bit 63. For example, length 5 sets 0x20 and length 100 sets bit
  // 63, so the mask only filters and the hash decides.
  return std::uint64_t{1} << (length < 63 ? length : 63);
}

}  // namespace

void DefineLookup::build(const DefineTable& table) {
  table_ = &table;
  const std::size_t count = table.size();
  // Probing wraps with slots_.size() - 1 and stops only at an empty slot, so the slot count must
  // be a power of two above the record count.
  slots_.assign(hashSlotsFor(count), kNoRecord);
  nextSameName_.assign(count, kNoRecord);
  irregular_.clear();
  groups_.fill(Group{});
  startsName_.fill(false);

  // The tail of each chain, kept under its head's index, so each append is one step and chains
  // stay in table order.
  std::vector<std::uint32_t> lastSameName(count, kNoRecord);
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (std::uint32_t index = 0; index < count; ++index) {
    const DefineRecord& record = table[index];
    const std::uint8_t first = record.name[0];
    // This is set before the continuation skip, so continuation records mark their first byte as
    // well.
    if (first >= 'A' && first <= 0x7F) startsName_[first] = true;
    // Continuation records are never hashed or listed; findExact reaches them by walking forward
    // from a head.
    if (record.scope == kScopeContinuation) continue;
    Group& group = groups_[first];
    if (!plainName(record)) {
      // The group's range runs from its first irregular entry to just past its last.
      if (group.irregularBegin == group.irregularEnd) {
        group.irregularBegin = static_cast<std::uint32_t>(irregular_.size());
      }
      irregular_.push_back(index);
      group.irregularEnd = static_cast<std::uint32_t>(irregular_.size());
      continue;
    }
    group.plainLengths |= lengthBit(record.nameLength);
    std::uint32_t slot = hashName(record.name, record.nameLength) & mask;
    for (;; slot = (slot + 1) & mask) {
      const std::uint32_t head = slots_[slot];
      if (head == kNoRecord) {
        slots_[slot] = index;
        lastSameName[index] = index;
        break;
      }
      const DefineRecord& other = table[head];
      // A name already present is appended to the chain of the record that claimed the slot.
      if (other.nameLength == record.nameLength &&
          std::memcmp(other.name, record.name, record.nameLength) == 0) {
        nextSameName_[lastSameName[head]] = index;
        lastSameName[head] = index;
        break;
      }
    }
  }
}

std::uint32_t DefineLookup::firstPlainHead(const std::uint8_t* name, std::uint32_t length) const {
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (std::uint32_t slot = hashName(name, length) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t head = slots_[slot];
    if (head == kNoRecord) return kNoRecord;
    const DefineRecord& record = (*table_)[head];
    if (record.nameLength == length && std::memcmp(record.name, name, length) == 0) return head;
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
  return length == 0 || !isIdentifierChar(text[length]) ||
         !isIdentifierChar(record.name[length - 1]);
}

std::uint32_t DefineLookup::findUse(const std::uint8_t* text, std::uint32_t wordLength,
                                    Position position) const {
  const Group& group = groups_[text[0]];
  std::uint32_t best = kNoRecord;
  // For example, a word of length 3 is not hashed when no plain name with the same first byte has
  // length 3.
  if (wordLength > 0 && (group.plainLengths & lengthBit(wordLength))) {
    for (std::uint32_t index = firstPlainHead(text, wordLength); index != kNoRecord;
         index = nextSameName_[index]) {
      // The first visible record in the chain is the lowest visible index.
      if (table_->visible(index, position)) {
        best = index;
        break;
      }
    }
  }
  for (std::uint32_t i = group.irregularBegin; i < group.irregularEnd; ++i) {
    const std::uint32_t index = irregular_[i];
    // Irregular entries are in ascending index. For example, with a plain match at 12 and
    // irregular candidates 5 and 20, index 5 is tested and 20 ends the loop, so the lower index
    // wins.
    if (index > best) break;  // kNoRecord is above every index
    if (irregularMatch((*table_)[index], text) && table_->visible(index, position)) return index;
  }
  return best;
}

// Plain names are looked up through their hash chains, trying each head and the continuation
// records after it. Other names are scanned over the table's range for their first byte. `take`
// picks the record.
template <typename Take>
std::uint32_t DefineLookup::findExact(const std::uint8_t* name, std::uint32_t length,
                                      Take take) const {
  const DefineTable& table = *table_;
  bool plain = length > 0;
  for (std::uint32_t i = 0; plain && i < length; ++i) plain = isIdentifierChar(name[i]);
  if (plain) {
    for (std::uint32_t head = firstPlainHead(name, length); head != kNoRecord;
         head = nextSameName_[head]) {
      std::uint32_t index = head;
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
    // A setdef target needs the same parameter count as well as visibility.
    return (*table_)[index].parameters == parameters && table_->visible(index, position);
  });
}

std::uint32_t DefineLookup::findUndefTarget(const std::uint8_t* name, std::uint32_t length,
                                            Position position) const {
  return findExact(name, length,
                   [&](std::uint32_t index) { return table_->visible(index, position); });
}

}  // namespace qf
