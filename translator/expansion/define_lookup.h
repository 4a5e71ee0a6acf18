// Finding the define a word of the text uses, and the define a setdef or undef names, in the
// sorted define table.
//
// The rule is the table's: the records whose name begins with the word's first byte are tried in
// table order, continuations passed over, and the first that matches and is visible at the
// word's position wins. Walking a group of thousands of names for every word would make each
// lookup cost the group's size, so the lookup splits the group:
// - plain names (identifier characters only) can match only a word equal to them, so a hash of
//   the word finds the chain of records with that very name, in table order;
// - irregular names (from angle brackets: `A.`, `A.B`, names with blanks or signs) may match a
//   longer or a shorter run of text; the few of them are tried in table order, and only as far
//   as the best plain match found, so the first record in table order still wins.
// A 64-bit mask of the plain names' lengths in each group rejects most words before hashing.
//
// A name defined privately in many scopes (the same helper name in every scope of a large map)
// makes a long chain. The table orders a chain by descending scope number, and scopes nest in
// the order their headers appear, so the first visible record of a chain is the one of the
// innermost scope around the word that defines the name, or else the first global one. For long
// chains the lookup finds that scope by walking out from the innermost scope around the word,
// through a map from (chain, scope) to the chain's first record of that scope.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "defines/define_table.h"

namespace qf {

class DefineLookup {
 public:
  // Builds the lookup over a finished table. The table's order must not change afterwards.
  void build(const DefineTable& table);

  // Whether a lookup at a byte can find anything: the byte lies from `A` to 0x7F and some name
  // begins with it.
  bool mayStartName(std::uint8_t byte) const { return startsName_[byte]; }
  // Whether a use can start with the bytes `first` and `second`: some name begins with both, or
  // is `first` alone (whatever follows it). A word that fails this needs no lookup.
  bool mayStartWith(std::uint8_t first, std::uint8_t second) const {
    return (startsPair_[first * 4u + (second >> 6)] >> (second & 63u) & 1u) != 0;
  }

  // The record that a use at `text` takes, or kNoRecord. `wordLength` is the length of the run
  // of identifier characters at `text` (0 when the first byte is none) and `wordHash` its
  // hashName(); `position` is the working-buffer position of `text` for the scope rule
  // (kOutsideText outside the buffer).
  std::uint32_t findUse(const std::uint8_t* text, std::uint32_t wordLength, std::uint32_t wordHash,
                        Position position) const;

  // The first record named exactly name[0..length), heads and continuations in table order, that
  // is visible at `position` and has `parameters` parameters; kNoRecord when none.
  std::uint32_t findSetdefTarget(const std::uint8_t* name, std::uint32_t length, Position position,
                                 std::uint32_t parameters) const;

  // The first record named exactly name[0..length) that is visible at `position`; kNoRecord when
  // none.
  std::uint32_t findUndefTarget(const std::uint8_t* name, std::uint32_t length,
                                Position position) const;

 private:
  struct Group {
    std::uint64_t plainLengths = 0;  // bit min(length, 63) for each plain name of the group
    std::uint32_t irregularBegin = 0;
    std::uint32_t irregularEnd = 0;  // irregular_[begin, end): heads with irregular names
  };

  std::uint32_t firstPlainHead(const std::uint8_t* name, std::uint32_t length,
                               std::uint32_t hash) const;
  void buildScopeTree();
  void buildLongChains(const std::vector<std::uint32_t>& chainLength);
  // The innermost scope whose body holds `position`, or 0.
  std::int32_t innermostScope(Position position) const;
  // The first record of the long chain `chain` visible at `position`.
  std::uint32_t firstVisibleInLongChain(std::uint32_t chain, Position position) const;
  std::uint32_t chainScopeSlot(std::uint32_t chain, std::int32_t scope) const;
  bool irregularMatch(const DefineRecord& record, const std::uint8_t* text) const;
  // Calls `take(index)` for each record named exactly name[0..length), in table order, until it
  // returns true; returns that index or kNoRecord.
  template <typename Take>
  std::uint32_t findExact(const std::uint8_t* name, std::uint32_t length, Take take) const;

  const DefineTable* table_ = nullptr;
  struct NameSlot {
    std::uint32_t head;  // first head of a plain name; kNoRecord for an empty slot
    std::uint32_t hash;  // the name's hash: a probe touches the record only when it agrees
  };
  std::vector<NameSlot> slots_;              // open addressing over the plain names
  std::vector<std::uint32_t> nextSameName_;  // next head with the same plain name
  std::vector<std::uint32_t> irregular_;     // heads with irregular names, grouped, table order
  std::vector<std::int32_t> scopeParent_;    // the scope around each scope, 0 at the outside
  struct ChainScope {
    std::uint32_t chain;  // first head of a long chain; kNoRecord for an empty slot
    std::int32_t scope;
    std::uint32_t record;  // the chain's first record of that scope
  };
  std::vector<ChainScope> chainScopes_;     // open addressing over (chain, scope)
  std::vector<std::uint32_t> chainGlobal_;  // per first head of a long chain: first global record
  std::vector<bool> longChain_;             // per first head: the chain is long
  std::array<Group, 256> groups_{};
  std::array<bool, 256> startsName_{};
  std::array<std::uint64_t, 256 * 4> startsPair_{};  // bit first * 256 + second
};

}  // namespace qf
