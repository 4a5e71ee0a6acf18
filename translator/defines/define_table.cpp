#include "defines/define_table.h"

#include <algorithm>
#include <cstring>

#include "defines/messages.h"
#include "defines/name_hash.h"
#include "defines/text_scan.h"
#include "driver/error_record.h"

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
  const std::size_t count = records_.size();
  const std::uint32_t slots = hashSlotsFor(count);
  std::vector<std::uint32_t> table(slots, kNoRecord);
  std::vector<std::uint32_t> nextInClass(count, kNoRecord);
  std::vector<std::uint32_t> lastInClass(count, kNoRecord);
  std::vector<std::uint32_t> classHeads;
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
        if (nextInClass[head] == kNoRecord) classHeads.push_back(head);
        nextInClass[lastInClass[head]] = index;
        lastInClass[head] = index;
        break;
      }
    }
  }
  if (classHeads.empty()) return;

  // The members of each overload class in their new order, one class after another;
  // classOfFirst maps a class's first member (its place) to the class's stretch of them.
  std::vector<std::uint32_t> classMembers;
  std::vector<std::uint32_t> classOfFirst(count, kNoRecord);
  std::vector<bool> movesWithClass(count, false);
  std::vector<std::uint32_t> members;
  for (const std::uint32_t head : classHeads) {
    members.clear();
    for (std::uint32_t member = head; member != kNoRecord; member = nextInClass[member]) {
      members.push_back(member);
    }
    std::stable_sort(members.begin(), members.end(), [&](std::uint32_t a, std::uint32_t b) {
      return records_[a].parameters < records_[b].parameters;
    });
    bool overloads = false;
    for (std::size_t i = 0, runStart = 0; i < members.size(); ++i) {
      const DefineRecord& record = records_[members[i]];
      if (record.parameters != records_[members[runStart]].parameters) {
        runStart = i;
        overloads = true;
        continue;
      }
      if (i == runStart || sameValue(records_[members[runStart]], record)) continue;
      // Shown against text 1: the earlier definition first, the later one redeclares it. A
      // predefined record has no place in the text, so only the script's one is marked.
      const std::uint8_t* first = records_[members[runStart]].name;
      const std::uint8_t* second = record.name;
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
      error.entries[0].end = error.entries[0].start + record.nameLength;
      if (firstInText && secondInText) {
        error.entries[1].message = kMessageRedeclaredHere;
        error.entries[1].start = static_cast<Position>(second - buffer.data());
        error.entries[1].end = error.entries[1].start + record.nameLength;
      }
      throw CriticalError(error);
    }
    if (!overloads) continue;
    classOfFirst[head] = static_cast<std::uint32_t>(classMembers.size());
    classMembers.push_back(static_cast<std::uint32_t>(members.size()));
    for (const std::uint32_t member : members) {
      classMembers.push_back(member);
      movesWithClass[member] = true;
    }
  }
  if (classMembers.empty()) return;

  // One pass in table order: a class's first member brings the whole class, in ascending order
  // of parameter count, each after the first a continuation; its other members are skipped.
  std::vector<DefineRecord> ordered;
  ordered.reserve(count);
  for (std::uint32_t index = 0; index < count; ++index) {
    if (!movesWithClass[index]) {
      ordered.push_back(records_[index]);
      ordered.back().head = static_cast<std::uint32_t>(ordered.size() - 1);
      continue;
    }
    if (classOfFirst[index] == kNoRecord) continue;
    const std::uint32_t* const stretch = classMembers.data() + classOfFirst[index];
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
