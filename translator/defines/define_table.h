// The define table: one record per definition, collected by phase 2 before anything is expanded,
// sorted once and read by phase 3, which changes only the records' values (setdef, undef).
//
// A record points at its name and value where they stand: in text 1, or in the value texts of
// the predefined defines and enum items (ValueTexts). A name ends at its name terminator 0x02, a
// value at its value terminator 0x03. Nothing is copied.
//
// Order: after finish() the records are sorted by the first byte of the name and, within a first
// byte, by descending scope number (the shared first-byte Shell sort with a two-part key), so an
// inner private define comes before an outer one and before a global one; overloads of one name
// and scope stand together in ascending order of their parameter count, each after the first
// marked as a continuation. Lookups try records in this order and take the first that matches;
// DefineLookup answers the same question without walking a large group.
#pragma once

#include <cstdint>
#include <vector>

#include "defines/value_texts.h"
#include "text/first_byte_sort.h"
#include "text/working_buffer.h"

namespace qf {

inline constexpr std::int32_t kScopeGlobal = 0;
inline constexpr std::int32_t kScopeContinuation = -1;
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
// A define has at most this many parameters: parameter k is the byte 0x80 + k.
inline constexpr std::uint32_t kMostParameters = 128;

struct DefineRecord {
  const std::uint8_t* name;  // first byte of the name; it ends at the name terminator
  std::uint8_t* value;       // first byte of the value, or null: not defined (undef, /nop)
  std::int32_t scope;        // 0 global, n > 0 private to scope n, -1 continuation
  std::uint32_t parameters;  // number of parameters, 0 for a plain define
  std::uint32_t nameLength;  // bytes before the name terminator
  std::uint32_t head;        // index of the record a continuation continues; itself otherwise
};

// Where scope n's body lies in text 1: from the end of its header line to its closing keyword.
struct ScopeRange {
  Position start = 0;
  Position end = 0;
};

class DefineTable {
 public:
  DefineTable();

  // Appends a record in the order met. Before finish() only.
  void add(const std::uint8_t* name, std::uint32_t nameLength, std::uint8_t* value,
           std::int32_t scope, std::uint32_t parameters);

  // Numbers a new scope whose body starts at `start`; returns its number (1, 2, 3 ...).
  std::int32_t openScope(Position start);
  void closeScope(std::int32_t scope, Position end) { scopes_[scope].end = end; }

  // Sorts the table, builds the first-character index, checks records of equal name and scope
  // (overloads become continuations; equal parameter counts must have equal values). Throws
  // CriticalError [12] for a conflict, shown against the text that starts at `textStart`.
  void finish(const WorkingBuffer& buffer, Position textStart);

  std::size_t size() const { return records_.size(); }
  const DefineRecord& operator[](std::size_t index) const { return records_[index]; }
  DefineRecord& operator[](std::size_t index) { return records_[index]; }
  const std::vector<DefineRecord>& records() const { return records_; }
  const FirstCharIndex& index() const { return index_; }
  std::size_t scopeCount() const { return scopes_.size() - 1; }
  const ScopeRange& scope(std::int32_t number) const { return scopes_[number]; }
  // Where names and values that do not stand in the text are kept (predefined, enum numbers).
  ValueTexts& valueTexts() { return valueTexts_; }

  // Whether record `index` may be used at `position` (a working-buffer position, or
  // kOutsideText for text that lies outside the working buffer). A continuation is visible
  // where its head is.
  bool visible(std::uint32_t index, Position position) const {
    const std::int32_t scope = records_[records_[index].head].scope;
    if (scope <= 0) return true;
    const ScopeRange& range = scopes_[scope];
    return position >= range.start && position < range.end;
  }

  // Whether the record after `index` continues its name (an overload with more parameters).
  bool continued(std::uint32_t index) const {
    return index + 1 < records_.size() && records_[index + 1].scope == kScopeContinuation;
  }

 private:
  // Records of equal name and scope, in table order.
  struct NameClasses {
    std::vector<std::uint32_t> heads;  // first record of each class of more than one
    std::vector<std::uint32_t> next;   // per record: the next of its class, or kNoRecord
  };
  // The classes that hold overloads, each as a stretch: its member count, then its members in
  // ascending order of parameter count.
  struct OverloadClasses {
    std::vector<std::uint32_t> stretches;
    std::vector<std::uint32_t> classOfFirst;  // per record: its class's stretch when it heads one
    std::vector<bool> movesWithClass;         // per record: it belongs to an overload class
  };

  void sortRecords();
  void checkPairs(const WorkingBuffer& buffer, Position textStart);
  NameClasses classesOfEqualName() const;
  OverloadClasses checkClasses(const NameClasses& classes, const WorkingBuffer& buffer,
                               Position textStart) const;
  [[noreturn]] static void throwDefinedTwice(const DefineRecord& earlier, const DefineRecord& later,
                                             const WorkingBuffer& buffer, Position textStart);
  void placeOverloads(const OverloadClasses& overloads);

  std::vector<DefineRecord> records_;
  std::vector<ScopeRange> scopes_;  // [0] unused: scope 0 is everywhere
  FirstCharIndex index_;
  ValueTexts valueTexts_;
};

// A position no scope contains: text read from outside the working buffer (predefined and enum
// values, the format result) sees only global defines.
inline constexpr Position kOutsideText = 0xFFFFFFFFu;

// Length of a value: bytes before its value terminator, passing over string literals and the
// links of block markers that lie inside it.
std::uint32_t valueLength(const std::uint8_t* value);

}  // namespace qf
