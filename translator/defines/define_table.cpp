#include "defines/define_table.h"

#include <algorithm>
#include <cstring>

#include "core/error_record.h"
#include "defines/messages.h"
#include "defines/name_hash.h"
#include "defines/text_scan.h"

namespace qf {
namespace {

// Room for the records and scopes a large script has; both grow beyond it.
constexpr std::size_t kUsualRecords = 16384;
constexpr std::size_t kUsualScopes = 256;

bool sameName(const DefineRecord& a, const DefineRecord& b) {
  return a.nameLength == b.nameLength && std::memcmp(a.name, b.name, a.nameLength) == 0;
}

bool sameValue(const DefineRecord& a, const DefineRecord& b) {
  if (!a.value || !b.value) return a.value == b.value;
  const std::uint32_t length = valueLength(a.value);
  return length == valueLength(b.value) && std::memcmp(a.value, b.value, length) == 0;
}

// The first byte of a name; an empty name begins with its terminator.
std::uint8_t firstByte(const DefineRecord& record) { return record.name[0]; }

}  // namespace

std::uint32_t valueLength(const std::uint8_t* value) {
  return static_cast<std::uint32_t>(scan::valueEnd(value) - value);
}

DefineTable::DefineTable() {
  records_.reserve(kUsualRecords);
  scopes_.reserve(kUsualScopes);
  scopes_.push_back(ScopeRange{});
}

void DefineTable::add(const std::uint8_t* name, std::uint32_t nameLength, std::uint8_t* value,
                      std::int32_t scope, std::uint32_t parameters) {
  const auto index = static_cast<std::uint32_t>(records_.size());
  records_.push_back(DefineRecord{name, value, scope, parameters, nameLength, index});
}

std::int32_t DefineTable::openScope(Position start) {
  scopes_.push_back(ScopeRange{start, start});
  return static_cast<std::int32_t>(scopes_.size() - 1);
}

void DefineTable::finish(const WorkingBuffer& buffer, Position textStart) {
  sortRecords();
  checkPairs(buffer, textStart);
  index_.build(records_.data(), records_.size(), firstByte);
}

// A record moves ahead of every record whose first name byte is greater, or equal with a smaller
// scope number; records with equal keys keep the order the gap passes leave them in.
void DefineTable::sortRecords() {
  shellSort(
      records_.data(), records_.size(), [](const DefineRecord& moving, const DefineRecord& other) {
        const std::uint8_t movingByte = firstByte(moving);
        const std::uint8_t otherByte = firstByte(other);
        return otherByte > movingByte || (otherByte == movingByte && other.scope < moving.scope);
      });
  for (std::uint32_t index = 0; index < records_.size(); ++index) records_[index].head = index;
}

// Records of equal name and scope form a class. Within a class, records of equal parameter count
// must have equal values ([12] otherwise; equal ones are simply repeated). A class with more than
// one parameter count holds overloads: its records move to the place of its first record, in
// ascending order of parameter count, and each after the first becomes a continuation. The other
// records keep their order.
void DefineTable::checkPairs(const WorkingBuffer& buffer, Position textStart) {
  const NameClasses classes = classesOfEqualName();
  if (classes.heads.empty()) return;
  const OverloadClasses overloads = checkClasses(classes, buffer, textStart);
  if (overloads.stretches.empty()) return;
  placeOverloads(overloads);
}

// One pass over the table with a hash of name and scope: each record either starts a class or
// joins the class of an earlier record.
DefineTable::NameClasses DefineTable::classesOfEqualName() const {
  const std::size_t count = records_.size();
  const std::uint32_t slots = hashSlotsFor(count);
  std::vector<std::uint32_t> table(slots, kNoRecord);
  std::vector<std::uint32_t> lastInClass(count, kNoRecord);
  NameClasses classes;
  classes.next.assign(count, kNoRecord);
  for (std::uint32_t index = 0; index < count; ++index) {
    const DefineRecord& record = records_[index];
    std::uint32_t slot = (hashName(record.name, record.nameLength) ^
                          static_cast<std::uint32_t>(record.scope) * 0x9E3779B1u) &
                         (slots - 1);
    for (;; slot = (slot + 1) & (slots - 1)) {
      const std::uint32_t head = table[slot];
      if (head == kNoRecord) {
        table[slot] = index;
        lastInClass[index] = index;
        break;
      }
      if (records_[head].scope == record.scope && sameName(records_[head], record)) {
        if (classes.next[head] == kNoRecord) classes.heads.push_back(head);
        classes.next[lastInClass[head]] = index;
        lastInClass[head] = index;
        break;
      }
    }
  }
  return classes;
}

// Checks every class of more than one record and collects those that hold overloads, each with
// its members in ascending order of parameter count. Throws CriticalError [12] for two records
// of one parameter count with different values.
DefineTable::OverloadClasses DefineTable::checkClasses(const NameClasses& classes,
                                                       const WorkingBuffer& buffer,
                                                       Position textStart) const {
  const std::size_t count = records_.size();
  OverloadClasses overloads;
  overloads.classOfFirst.assign(count, kNoRecord);
  overloads.movesWithClass.assign(count, false);
  std::vector<std::uint32_t> members;
  for (const std::uint32_t head : classes.heads) {
    members.clear();
    for (std::uint32_t member = head; member != kNoRecord; member = classes.next[member]) {
      members.push_back(member);
    }
    std::stable_sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
      return records_[a].parameters < records_[b].parameters;
    });
    bool overloaded = false;
    for (std::size_t i = 0, runStart = 0; i < members.size(); ++i) {
      const DefineRecord& record = records_[members[i]];
      if (record.parameters != records_[members[runStart]].parameters) {
        runStart = i;
        overloaded = true;
        continue;
      }
      if (i == runStart || sameValue(records_[members[runStart]], record)) continue;
      throwDefinedTwice(records_[members[runStart]], record, buffer, textStart);
    }
    if (!overloaded) continue;
    overloads.classOfFirst[head] = static_cast<std::uint32_t>(overloads.stretches.size());
    overloads.stretches.push_back(static_cast<std::uint32_t>(members.size()));
    for (const std::uint32_t member : members) {
      overloads.stretches.push_back(member);
      overloads.movesWithClass[member] = true;
    }
  }
  return overloads;
}

// Error [12] for `earlier` and `later`, two definitions of one name, scope and parameter count
// with different values. Shown against text 1: the earlier definition first, the later one
// redeclares it. A predefined record has no place in the text, so only the script's one is
// marked.
void DefineTable::throwDefinedTwice(const DefineRecord& earlier, const DefineRecord& later,
                                    const WorkingBuffer& buffer, Position textStart) {
  const std::uint8_t* first = earlier.name;
  const std::uint8_t* second = later.name;
  const std::uint8_t* const text = buffer.data() + textStart;
  const std::uint8_t* const textEnd = buffer.data() + buffer.size();
  const bool firstInText = first >= text && first < textEnd;
  const bool secondInText = second >= text && second < textEnd;
  if (firstInText && secondInText && second < first) std::swap(first, second);
  if (!firstInText) std::swap(first, second);
  ErrorRecord error;
  error.displayStart = textStart;
  error.entries[0].message = kMessageDefinedTwice;
  error.entries[0].start = static_cast<Position>(first - buffer.data());
  error.entries[0].end = error.entries[0].start + later.nameLength;
  if (firstInText && secondInText) {
    error.entries[1].message = kMessageRedeclaredHere;
    error.entries[1].start = static_cast<Position>(second - buffer.data());
    error.entries[1].end = error.entries[1].start + later.nameLength;
  }
  throw CriticalError(error);
}

// One pass in table order: a class's first member brings the whole class, in ascending order of
// parameter count, each after the first a continuation; its other members are skipped.
void DefineTable::placeOverloads(const OverloadClasses& overloads) {
  const std::size_t count = records_.size();
  std::vector<DefineRecord> ordered;
  ordered.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    if (!overloads.movesWithClass[index]) {
      ordered.push_back(records_[index]);
      ordered.back().head = static_cast<std::uint32_t>(ordered.size() - 1);
      continue;
    }
    if (overloads.classOfFirst[index] == kNoRecord) continue;
    const std::uint32_t* const stretch = overloads.stretches.data() + overloads.classOfFirst[index];
    const auto head = static_cast<std::uint32_t>(ordered.size());
    for (std::uint32_t i = 1; i <= stretch[0]; ++i) {
      ordered.push_back(records_[stretch[i]]);
      ordered.back().head = head;
      if (i > 1) ordered.back().scope = kScopeContinuation;
    }
  }
  records_.swap(ordered);
}

}  // namespace qf
