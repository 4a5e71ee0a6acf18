// The lookup must pick exactly the record that trying the group in table order picks. These tests
// compare it with that plain walk over random tables: many names sharing a first byte, plain and
// irregular names, private scopes, overloads and repeated definitions.

#include "expansion/define_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "defines/name_hash.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf {
namespace {

// The rule as the table states it: the group of the text's first byte in table order,
// continuations passed over, the first record that matches and is visible.
std::uint32_t walkForUse(const DefineTable& table, const std::uint8_t* text, Position position) {
  const std::uint32_t begin = table.index().first(text[0]);
  if (begin == FirstCharIndex::kNone) return kNoRecord;
  for (std::uint32_t index = begin; index < table.index().end(text[0]); ++index) {
    const DefineRecord& record = table[index];
    if (record.scope == kScopeContinuation) continue;
    std::uint32_t same = 0;
    while (same < record.nameLength && text[same] == record.name[same]) ++same;
    if (same < record.nameLength) continue;
    const bool boundary = !isIdentifierChar(text[record.nameLength]) ||
                          !isIdentifierChar(record.name[record.nameLength - 1]);
    if (boundary && table.visible(index, position)) return index;
  }
  return kNoRecord;
}

// Heads and continuations named exactly `name`, in table order.
std::uint32_t walkForExact(const DefineTable& table, const std::string& name, Position position,
                           int parameters) {
  for (std::uint32_t index = 0; index < table.size(); ++index) {
    const DefineRecord& record = table[index];
    if (record.nameLength != name.size() ||
        std::memcmp(record.name, name.data(), name.size()) != 0) {
      continue;
    }
    if (parameters >= 0 && record.parameters != static_cast<std::uint32_t>(parameters)) continue;
    if (table.visible(index, position)) return index;
  }
  return kNoRecord;
}

class RandomTable {
 public:
  RandomTable(unsigned seed, std::size_t records, std::size_t scopes) : random_(seed) {
    EXPECT_TRUE(buffer_.allocate(0));
    // Scopes as phase 2 numbers them: in the order their bodies start, nested or apart.
    std::vector<std::int32_t> open;
    for (Position position = 0; position < 120; ++position) {
      if (!open.empty() && pick(0, 9) == 0) {
        table_.closeScope(open.back(), position);
        open.pop_back();
      } else if (table_.scopeCount() < scopes && pick(0, 5) == 0) {
        open.push_back(table_.openScope(position));
      }
    }
    for (; !open.empty(); open.pop_back()) table_.closeScope(open.back(), 120);
    ValueTexts& texts = table_.valueTexts();
    std::uint8_t* const value = texts.add("v", 1, marker::kValueTerminator);
    for (std::size_t i = 0; i < records; ++i) {
      const std::string name = randomName();
      names_.push_back(name);
      const std::uint8_t* stored = texts.add(name.data(), name.size(), marker::kNameTerminator);
      const std::size_t opened = table_.scopeCount();
      const auto scope =
          static_cast<std::int32_t>(pick(0, 3) == 0 && opened > 0 ? pick(1, opened) : 0);
      table_.add(stored, static_cast<std::uint32_t>(name.size()), value, scope, pick(0, 2));
    }
    table_.finish(buffer_, 0);
    lookup_.build(table_);
  }

  // Mostly names that begin with `A`, so that one group is large.
  std::string randomName() {
    static const char kFirst[] = "AAAAAAAB_";
    static const char kRest[] = "AB1_.  x";
    std::string name(1, kFirst[pick(0, sizeof kFirst - 2)]);
    const std::size_t length = pick(0, 3);
    for (std::size_t i = 0; i < length; ++i) name += kRest[pick(0, sizeof kRest - 2)];
    return name;
  }

  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }

  std::mt19937 random_;
  WorkingBuffer buffer_;
  DefineTable table_;
  DefineLookup lookup_;
  std::vector<std::string> names_;
};

std::uint32_t wordLengthAt(const std::uint8_t* text) {
  std::uint32_t length = 0;
  while (isIdentifierChar(text[length])) ++length;
  return length;
}

TEST(DefineLookup, FindsTheRecordTheTableOrderPicks) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    RandomTable random(seed, 3000, 12);
    for (int trial = 0; trial < 4000; ++trial) {
      // A text that begins with a defined name or with random bytes, followed by a stop.
      std::string text =
          random.pick(0, 1) == 0 ? random.names_[random.pick(0, 2999)] : random.randomName();
      text += random.randomName().substr(random.pick(0, 1));
      text += ';';
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
      const Position position =
          random.pick(0, 4) == 0 ? kOutsideText : static_cast<Position>(random.pick(0, 120));
      const std::uint32_t length = wordLengthAt(bytes);
      ASSERT_EQ(random.lookup_.findUse(bytes, length, hashName(bytes, length), position),
                walkForUse(random.table_, bytes, position))
          << "seed " << seed << ", text \"" << text << "\", position " << position;
    }
  }
}

TEST(DefineLookup, FindsSetdefAndUndefTargetsInTableOrder) {
  RandomTable random(7, 2000, 5);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string name =
        random.pick(0, 1) == 0 ? random.names_[random.pick(0, 1999)] : random.randomName();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::uint32_t>(name.size());
    const auto position = static_cast<Position>(random.pick(0, 120));
    const auto parameters = static_cast<std::uint32_t>(random.pick(0, 2));
    ASSERT_EQ(random.lookup_.findSetdefTarget(bytes, length, position, parameters),
              walkForExact(random.table_, name, position, static_cast<int>(parameters)))
        << "setdef \"" << name << "\" at " << position;
    ASSERT_EQ(random.lookup_.findUndefTarget(bytes, length, position),
              walkForExact(random.table_, name, position, -1))
        << "undef \"" << name << "\" at " << position;
  }
}

TEST(DefineLookup, OnlyBytesFromAThatBeginANameStartALookup) {
  RandomTable random(9, 200, 2);
  EXPECT_TRUE(random.lookup_.mayStartName('A'));
  EXPECT_TRUE(random.lookup_.mayStartName('_'));
  EXPECT_FALSE(random.lookup_.mayStartName('z'));  // no name begins with it
  EXPECT_FALSE(random.lookup_.mayStartName('1'));  // below `A`: never looked up
}

}  // namespace
}  // namespace qf
