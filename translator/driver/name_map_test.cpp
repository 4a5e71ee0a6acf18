/*
 * Checks that NameMap::read accepts the four line kinds and refuses malformed or repeated lines
 * with a numbered error, and that restore turns back only the new names of functions and globals,
 * one whole word at a time.
 */
#include "driver/name_map.h"

#include <gtest/gtest.h>

#include <string>

namespace qf {
namespace {

// `a` is both a global's new name and a local's; the map still loads because local lines are never
// stored.
constexpr char kMap[] =
    "kept GetUnitGoldCost native\n"
    "global a counter\n"
    "function b AddOne\n"
    "local d value b\n"
    "local a result b\n"
    "kept main entry\n"
    "function Ab OnSpellCast\n";

TEST(NameMap, TurnsFunctionAndGlobalNamesBackWordByWord) {
  NameMap map;
  std::string error;
  // ASSERT stops the test here, so the restore cases never run against a map that did not load.
  ASSERT_TRUE(map.read(kMap, error)) << error;
  const struct {
    const char* text;
    const char* restored;
  } cases[] = {
      {"Error in function b: a is 0", "Error in function AddOne: counter is 0"},
      {"Ab(b(a))", "OnSpellCast(AddOne(counter))"},
      // Longer words, numbers, and names of other kinds stay.
      {"ab bA Abc 0b a1 main", "ab bA Abc 0b a1 main"},
      {"d value", "d value"},
      {"", ""},
      {"b\r\nb", "AddOne\r\nAddOne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(map.restore(c.text), c.restored);
  }
}

TEST(NameMap, RefusesLinesOfAnotherForm) {
  const struct {
    const char* map;
    const char* error;
  } cases[] = {
      {"global a\n", "line 1: not a name map line: global a"},
      {"global a b c\n", "line 1: not a name map line: global a b c"},
      {"global a b\nlocal x y\n", "line 2: not a name map line: local x y"},
      {"rename a b\n", "line 1: not a name map line: rename a b"},
      {"function 1a b\n", "line 1: not a name map line: function 1a b"},
      {"global a b\nfunction a c\n", "line 2: the new name a is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map);
    // A fresh map for each case means no entry stored by an earlier case can turn a later line
    // into a duplicate.
    NameMap map;
    std::string error;
    EXPECT_FALSE(map.read(c.map, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace qf
