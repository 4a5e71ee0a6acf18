/*
 * Tests parseListfile against a table of inputs, each labelled so a failing case names itself, and
 * checks that buildListfile writes one name per CR LF line whose parse gives back the same names
 * in order.
 */
#include "listfile.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qf::mpq {
namespace {

TEST(Listfile, SeparatorsEmptyEntriesAndRepeats) {
  struct ParseCase {
    const char* label;
    std::string text;
    std::vector<std::string> names;
  };
  // In the repeat case the first spelling, "Scripts\\A.j", is kept, because "scripts/a.J" differs
  // from it only in case and slash.
  const ParseCase cases[] = {
      {"crlf", "war3map.j\r\nwar3map.w3e\r\n", {"war3map.j", "war3map.w3e"}},
      {"bare lf, no final end", "a.txt\nb.txt", {"a.txt", "b.txt"}},
      {"semicolons", "a.txt;b.txt;;c.txt", {"a.txt", "b.txt", "c.txt"}},
      {"blank lines", "\r\n\r\na.txt\r\n\r\n", {"a.txt"}},
      {"repeat in another case and slash", "Scripts\\A.j\r\nscripts/a.J\r\n", {"Scripts\\A.j"}},
      {"spaces are part of names", "my map.txt\r\n", {"my map.txt"}},
      {"empty", "", {}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parseListfile(testing::bytesOf(c.text)), c.names) << c.label;
  }
}

TEST(Listfile, BuildWritesOneNamePerCrLfLineAndParsesBack) {
  const std::vector<std::string> names = {"war3map.j", "Scripts\\common.j", "(attributes)"};
  const std::vector<std::uint8_t> built = buildListfile(names);
  EXPECT_EQ(built, testing::bytesOf("war3map.j\r\nScripts\\common.j\r\n(attributes)\r\n"));
  // None of these names repeat under the case and slash rule, so parsing must return all three
  // unchanged.
  EXPECT_EQ(parseListfile(built), names);
}

}  // namespace
}  // namespace qf::mpq
