#include "optimizer/name_shortening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "optimizer/compaction.h"

namespace qf {
namespace {

struct Shortened {
  bool recognised;
  std::string text;
  std::string nameMap;
};

// Shortens a text already compacted, with room behind it as the pass leaves it.
Shortened shorten(const std::string& compacted) {
  std::vector<std::uint8_t> buffer(compacted.size() + 1 + kBlockSize, 0);
  std::copy(compacted.begin(), compacted.end(), buffer.begin());
  Shortened run;
  const ShorteningOptions options{kEveryGamePatch, &run.nameMap};
  const ShorteningResult result =
      shortenNames(buffer.data(), static_cast<std::uint32_t>(compacted.size()), options);
  run.recognised = result.layoutRecognised;
  run.text.assign(reinterpret_cast<const char*>(buffer.data()),
                  result.layoutRecognised ? result.length : compacted.size());
  EXPECT_EQ(buffer[run.text.size()], 0);
  return run;
}

TEST(NameShortening, CasesInShort) {
  const struct {
    const char* name;
    const char* in;
    const char* out;  // null: no map script, left as it is
  } cases[] = {
      {"no globals block", "function main takes nothing returns nothing\nendfunction", nullptr},
      {"unclosed function",
       "globals\nendglobals\nfunction main takes nothing returns nothing\ncall X()", nullptr},
      {"a global line without a name", "globals\ninteger\nendglobals", nullptr},
      {"empty map script", "globals\nendglobals", "globals\nendglobals"},
      // Hexadecimal digits and rawcodes are no names and never become one.
      {"hex and rawcode",
       "globals\ninteger Value=$FF\nendglobals\nfunction main takes nothing returns nothing\n"
       "set Value='a'+$a+'b'\nendfunction",
       "globals\ninteger c=$FF\nendglobals\nfunction main takes nothing returns nothing\n"
       "set c='a'+$a+'b'\nendfunction"},
      // A code reference names a function; a word before `(` is a call even when a local has
      // the name.
      {"calls and code references",
       "globals\nendglobals\nfunction Callback takes nothing returns nothing\nendfunction\n"
       "function main takes nothing returns nothing\nlocal integer Callback=1\n"
       "call TimerStart(CreateTimer(),1,false,function Callback)\ncall Callback()\n"
       "set Callback=Callback+1\nendfunction",
       "globals\nendglobals\nfunction a takes nothing returns nothing\nendfunction\n"
       "function main takes nothing returns nothing\nlocal integer b=1\n"
       "call TimerStart(CreateTimer(),1,false,function a)\ncall a()\n"
       "set b=b+1\nendfunction"},
      // A string literal spanning lines does not end the function.
      {"literal with a line end",
       "globals\nstring Text=\"a\nendfunction\nb\"\nendglobals\n"
       "function main takes nothing returns nothing\ncall BJDebugMsg(Text)\nendfunction",
       "globals\nstring a=\"a\nendfunction\nb\"\nendglobals\n"
       "function main takes nothing returns nothing\ncall BJDebugMsg(a)\nendfunction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Shortened run = shorten(c.in);
    EXPECT_EQ(run.recognised, c.out != nullptr);
    EXPECT_EQ(run.text, c.out ? c.out : c.in);
  }
}

// A local whose own short name became the new name of a global its function uses, with every
// shorter name taken too, grows: the text is read from a copy then, and stays right.
TEST(NameShortening, ALocalThatMustGrowIsWrittenFromACopy) {
  std::string script = "globals\n";
  std::string uses;
  for (int index = 0; index < 60; ++index) {
    script += "integer Global" + std::to_string(index) + "=" + std::to_string(index) + "\n";
    for (int use = 0; use < 60 - index; ++use) uses += "+Global" + std::to_string(index);
  }
  script += "endglobals\nfunction main takes nothing returns nothing\nlocal integer a=0" + uses +
            "\nset a=a+1\nendfunction";
  const Shortened run = shorten(script);
  ASSERT_TRUE(run.recognised);
  // Global0 is used most: it takes `a`; the local cannot keep it and gets a two-byte name.
  EXPECT_NE(run.nameMap.find("global a Global0\n"), std::string::npos);
  const std::size_t local = run.nameMap.find("local ");
  ASSERT_NE(local, std::string::npos);
  const std::string line = run.nameMap.substr(local, run.nameMap.find('\n', local) - local);
  const std::string newName = line.substr(6, line.find(' ', 6) - 6);
  EXPECT_EQ(newName.size(), 2u) << line;
  EXPECT_EQ(line, "local " + newName + " a main");
  EXPECT_NE(run.text.find("local integer " + newName + "=0+a+a+"), std::string::npos);
  EXPECT_NE(run.text.find("\nset " + newName + "=" + newName + "+1\nendfunction"),
            std::string::npos);
  EXPECT_LT(run.text.size(), script.size());
}

TEST(NameShortening, ComputedNamesAreDescribed) {
  EXPECT_EQ(describeComputedName(ComputedName{true, ""}),
            "ExecuteFunc gets a computed name: no function is renamed");
  EXPECT_EQ(describeComputedName(ComputedName{false, "udg_"}),
            "TriggerRegisterVariableEvent gets a computed name: no global whose name starts with "
            "\"udg_\" is renamed");
}

}  // namespace
}  // namespace qf
