// The define table's order after finish(): the shared first-byte Shell sort with the two-part
// key, overloads gathered as continuations, and the first-character index over it.

#include "defines/define_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "text/markers.h"

namespace qf {
namespace {

// One define as a test adds it: the name, the scope passed to table.add, and the parameter count.
struct Entry {
  std::string name;
  std::int32_t scope;
  std::uint32_t parameters;
};

// A record holds a pointer and a length, not a terminated string. Its bytes sit in the table's
// value texts, ending with the name terminator added in the fixture, so the length alone bounds
// the copy.
std::string nameOf(const DefineRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.name), record.nameLength);
}

class TableFixture {
 public:
  // Each of the `scopes` scopes is opened at position 0 and closed at 100 before any entry is
  // added, so private entries have scopes to name. Every entry shares one value text, and each
  // name is stored in the value texts so the records point into them.
  explicit TableFixture(const std::vector<Entry>& entries, std::int32_t scopes = 8) {
    EXPECT_TRUE(buffer_.allocate(0));
    for (std::int32_t i = 0; i < scopes; ++i) table.closeScope(table.openScope(0), 100);
    ValueTexts& texts = table.valueTexts();
    std::uint8_t* const value = texts.add("v", 1, marker::kValueTerminator);
    for (const Entry& entry : entries) {
      const std::uint8_t* name =
          texts.add(entry.name.data(), entry.name.size(), marker::kNameTerminator);
      table.add(name, static_cast<std::uint32_t>(entry.name.size()), value, entry.scope,
                entry.parameters);
    }
  }
  // The checks below rely on table order, so this must run after every add.
  void finish() { table.finish(buffer_, 0); }

  DefineTable table;

 private:
  WorkingBuffer buffer_;
};

// The first byte comes from a nine-byte string with `A` four times, so the `A` group is the
// largest. With overloads, numbers 0 to 40 make names repeat often, so a name and scope gather
// several parameter counts from 0 to 2. Without them, numbers up to 100000 make repeats rare.
// About one entry in three gets a scope from 1 to 8; the rest get 0.
std::vector<Entry> randomEntries(unsigned seed, std::size_t count, bool overloads) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name(1, static_cast<char>("AAAABCab_"[pick(0, 8)]));
    name += std::to_string(pick(0, overloads ? 40 : 100000));
    entries.push_back(Entry{name, pick(0, 2) == 0 ? pick(1, 8) : 0,
                            overloads ? static_cast<std::uint32_t>(pick(0, 2)) : 0});
  }
  return entries;
}

// The expected order is rebuilt with the same shellSort and comparator, so records with equal keys
// must land exactly where the shared algorithm puts them.
TEST(DefineTable, SortsWithTheSharedShellSortAndTwoPartKey) {
  // Without overloads the order is exactly that of the shared sort with the two-part key.
  for (const unsigned seed : {1u, 2u, 3u}) {
    const std::vector<Entry> entries = randomEntries(seed, 5000, false);
    TableFixture fixture(entries);
    fixture.finish();

    std::vector<Entry> expected = entries;
    shellSort(expected.data(), expected.size(), [](const Entry& moving, const Entry& other) {
      // Bytes are compared as unsigned values, matching the table's uint8_t names.
      const auto movingByte = static_cast<std::uint8_t>(moving.name[0]);
      const auto otherByte = static_cast<std::uint8_t>(other.name[0]);
      return otherByte > movingByte || (otherByte == movingByte && other.scope < moving.scope);
    });
    ASSERT_EQ(fixture.table.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(nameOf(fixture.table[i]), expected[i].name) << "seed " << seed << " record " << i;
      ASSERT_EQ(fixture.table[i].scope, expected[i].scope) << "seed " << seed << " record " << i;
    }
  }
}

TEST(DefineTable, GathersOverloadsAsContinuations) {
  for (const unsigned seed : {4u, 5u, 6u}) {
    const std::vector<Entry> entries = randomEntries(seed, 3000, true);
    TableFixture fixture(entries);
    fixture.finish();
    const DefineTable& table = fixture.table;
    ASSERT_EQ(table.size(), entries.size());

    // The records are the ones added.
    std::map<std::tuple<std::string, std::int32_t, std::uint32_t>, int> added, found;
    // Names repeat, so the added and found records are compared as counted multisets rather than
    // sets.
    for (const Entry& entry : entries) ++added[{entry.name, entry.scope, entry.parameters}];
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      const DefineRecord& record = table[i];
      // A continuation's own scope is kScopeContinuation, so the real scope is read from its head.
      ++found[{nameOf(record), table[record.head].scope, record.parameters}];
    }
    EXPECT_EQ(found, added) << "seed " << seed;

    // Which (name, scope) classes hold more than one parameter count.
    std::map<std::pair<std::string, std::int32_t>, std::vector<std::uint32_t>> counts;
    for (const Entry& entry : entries)
      counts[{entry.name, entry.scope}].push_back(entry.parameters);
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      const DefineRecord& record = table[i];
      const std::int32_t scope = table[record.head].scope;
      const std::vector<std::uint32_t>& classCounts = counts[{nameOf(record), scope}];
      // Overloaded means the class holds two different counts. For example, {0, 0} is not
      // overloaded, but {0, 2} is.
      const bool overloaded = std::any_of(classCounts.begin(), classCounts.end(),
                                          [&](std::uint32_t c) { return c != classCounts[0]; });
      // Every continuation must belong to an overloaded class and follow a record with the same
      // head and name.
      if (record.scope == kScopeContinuation) {
        ASSERT_TRUE(overloaded) << "seed " << seed << " record " << i;
        ASSERT_GT(i, 0u);
        // Right behind the record before it in its class, with at least as many parameters.
        EXPECT_EQ(record.head, table[i - 1].head) << "seed " << seed << " record " << i;
        EXPECT_GE(record.parameters, table[i - 1].parameters) << "seed " << seed;
        EXPECT_EQ(nameOf(record), nameOf(table[i - 1])) << "seed " << seed;
      } else {
        // Any record that is not a continuation is its own head.
        EXPECT_EQ(record.head, i);
        if (overloaded) {
          // The head of an overload class takes the fewest parameters, and the whole class
          // follows it.
          const std::size_t size = classCounts.size();
          EXPECT_EQ(record.parameters, *std::min_element(classCounts.begin(), classCounts.end()));
          // A class of n entries, duplicates included, fills positions i to i+n-1; for example,
          // three entries put continuations at i+1 and i+2.
          for (std::uint32_t k = 1; k < size; ++k) {
            ASSERT_LT(i + k, table.size());
            EXPECT_EQ(table[i + k].scope, kScopeContinuation) << "seed " << seed;
          }
        } else {
          EXPECT_FALSE(table.continued(i)) << "seed " << seed << " record " << i;
        }
      }
    }
  }
}

// The sort groups records by first byte, so each group is one contiguous run. For every byte
// value, first() must give the run's start or kNone, and end() one past its last record.
TEST(DefineTable, IndexBoundsEachFirstByteGroup) {
  TableFixture fixture(randomEntries(7, 2000, true));
  fixture.finish();
  const DefineTable& table = fixture.table;
  for (int byte = 0; byte < 256; ++byte) {
    const auto first = static_cast<std::uint8_t>(byte);
    const std::uint32_t begin = table.index().first(first);
    std::uint32_t expectedBegin = FirstCharIndex::kNone, expectedEnd = 0;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      if (table[i].name[0] != first) continue;
      if (expectedBegin == FirstCharIndex::kNone) expectedBegin = i;
      expectedEnd = i + 1;
    }
    ASSERT_EQ(begin, expectedBegin) << "byte " << byte;
    // end() is checked only for bytes that start some name.
    if (begin != FirstCharIndex::kNone) {
      EXPECT_EQ(table.index().end(first), expectedEnd) << "byte " << byte;
    }
  }
}

// A continuation is visible where its head is; a private record only inside its scope.
TEST(DefineTable, VisibilityFollowsTheHeadsScope) {
  // No scopes are opened beforehand. P has two parameter counts in scope 1, so record 1 becomes a
  // continuation, and Q is global.
  TableFixture fixture({{"P", 1, 0}, {"P", 1, 1}, {"Q", 0, 0}}, 0);
  const std::int32_t scope = fixture.table.openScope(10);
  fixture.table.closeScope(scope, 20);
  fixture.finish();
  const DefineTable& table = fixture.table;
  ASSERT_EQ(nameOf(table[1]), "P");
  ASSERT_EQ(table[1].scope, kScopeContinuation);
  for (const Position position :
       {Position{9}, Position{10}, Position{19}, Position{20}, kOutsideText}) {
    // The scope covers positions 10 up to but not including 20, so 20 is already outside.
    const bool inside = position >= 10 && position < 20;
    EXPECT_EQ(table.visible(0, position), inside) << position;
    // The continuation has no scope of its own, yet it is visible exactly where its head is.
    EXPECT_EQ(table.visible(1, position), inside) << position;
    EXPECT_TRUE(table.visible(2, position)) << position;
  }
}

}  // namespace
}  // namespace qf
