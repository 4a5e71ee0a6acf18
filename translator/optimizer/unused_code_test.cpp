#include "optimizer/unused_code.h"

#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <vector>

namespace qf {
namespace {

struct Removal {
  bool recognised;
  std::string text;
};

Removal removeUnused(const std::string& compacted) {
  std::vector<std::uint8_t> text(compacted.begin(), compacted.end());
  text.push_back(0);
  // The tables start in a room far too small for them and go on on the heap, as the pass's do
  // should they outgrow the working buffer.
  alignas(16) std::uint8_t room[256];
  std::pmr::monotonic_buffer_resource tables(room, sizeof room);
  const RemovalResult result =
      removeUnusedCode(text.data(), static_cast<std::uint32_t>(compacted.size()), &tables);
  const std::string reduced(reinterpret_cast<const char*>(text.data()), result.length);
  if (!result.layoutRecognised) {
    EXPECT_EQ(std::string(text.begin(), text.end() - 1), compacted)
        << "a text that is no map script stays as it was";
    return {false, compacted};
  }
  EXPECT_EQ(text[result.length], 0) << "the reduced text must end at a NUL";
  return {true, reduced};
}

std::string script(const std::string& globals, const std::string& functions) {
  return "globals\n" + globals + "endglobals\n" + functions;
}

TEST(UnusedCode, WorkedExample) {
  const std::string text =
      "globals\n"
      "integer udg_count=0\n"
      "group udg_tmp=CreateGroup()\n"
      "unit udg_hero=SpawnHero(Player(0))\n"
      "real array udg_r\n"
      "endglobals\n"
      "function Add takes integer a returns integer\n"
      "return a+udg_count\n"
      "endfunction\n"
      "function Old takes integer a returns nothing\n"
      "set udg_r[a]=0\n"
      "endfunction\n"
      "function main takes nothing returns nothing\n"
      "call Add(1)\n"
      "endfunction";
  const Removal removal = removeUnused(text);
  EXPECT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text,
            "globals\n"
            "integer udg_count=0\n"
            "unit udg_hero=SpawnHero(Player(0))\n"
            "endglobals\n"
            "function Add takes integer a returns integer\n"
            "return a+udg_count\n"
            "endfunction\n"
            "function main takes nothing returns nothing\n"
            "call Add(1)\n"
            "endfunction");
}

TEST(UnusedCode, WhichFunctionsStay) {
  const std::string functions =
      "function Lonely takes nothing returns nothing\nendfunction\n"
      "function OnlyFromErased takes integer a returns nothing\nendfunction\n"
      "function Erased takes integer a returns nothing\ncall OnlyFromErased(a)\nendfunction\n"
      "function SelfOnly takes integer a returns nothing\ncall SelfOnly(a)\nendfunction\n"
      "function Callback takes integer a returns boolean\nreturn true\nendfunction\n"
      "constant function Konst takes integer a returns integer\nreturn a\nendfunction\n"
      "function InString takes integer a returns nothing\nendfunction\n"
      "function config takes nothing returns nothing\nendfunction\n"
      "function main takes nothing returns nothing\n"
      "call TimerStart(t,1,false,function Callback)\n"
      "call Konst(1)\n"
      "call BJDebugMsg(\"InString\")\n"
      "endfunction";
  const Removal removal = removeUnused(script("", functions));
  ASSERT_TRUE(removal.recognised);
  for (const char* kept : {"Lonely", "Callback", "Konst", "config", "main"})
    EXPECT_NE(removal.text.find(std::string("function ") + kept + " takes"), std::string::npos)
        << kept;
  for (const char* erased : {"OnlyFromErased", "function Erased", "SelfOnly", "function InString"})
    EXPECT_EQ(removal.text.find(erased), std::string::npos) << erased;
}

TEST(UnusedCode, WhichGlobalsStay) {
  const std::string globals =
      "integer udg_x\n"
      "integer udg_y=5\n"
      "group udg_g=CreateGroup()\n"
      "player udg_p=Player(0)\n"
      "integer udg_i=GetRandomInt(1,6)\n"
      "unit udg_u=SpawnHero(Player(1))\n"
      "integer udg_h=NextId()\n"
      "constant integer MAX=10\n"
      "real array udg_r\n"
      "integer udg_Case\n"
      "integer udg_inString\n"
      "integer udg_local\n"
      "integer udg_base=3\n"
      "integer udg_derived=udg_base*2\n"
      "real udg_watched=0\n"
      "integer udg_initOnly=7\n"
      "unit udg_spawned=SpawnAt(udg_initOnly)\n";
  const std::string functions =
      "function Erased takes integer a returns nothing\nset udg_x=a\nendfunction\n"
      "function main takes nothing returns nothing\n"
      "local integer udg_local=MAX\n"
      "set udg_r[0]=udg_CASE\n"
      "call BJDebugMsg(\"udg_inString\")\n"
      "set udg_y=udg_derived\n"
      "call TriggerRegisterVariableEvent(t,\"udg_watched\",EQUAL,1)\n"
      "endfunction";
  const Removal removal = removeUnused(script(globals, functions));
  ASSERT_TRUE(removal.recognised);
  for (const char* kept :
       {"integer udg_y=5", "unit udg_u=", "integer udg_h=", "constant integer MAX",
        "real array udg_r", "integer udg_local", "integer udg_base=3",
        "integer udg_derived=", "real udg_watched", "integer udg_initOnly=7"})
    EXPECT_NE(removal.text.find(kept), std::string::npos) << kept;
  for (const char* erased : {"integer udg_x\n", "udg_g=", "udg_p=", "udg_i=", "integer udg_Case\n",
                             "integer udg_inString\n"})
    EXPECT_EQ(removal.text.find(erased), std::string::npos) << erased;
}

// Line ends are found past string literals (which may hold a line end and even a line
// `endfunction`) and rawcodes (which may hold a quote); a name used after them still counts.
TEST(UnusedCode, LiteralsDoNotEndLinesOrHideNames) {
  const std::string globals =
      "integer udg_afterEscape\n"
      "integer udg_afterRawcode\n"
      "string udg_text=\"a\nendfunction\nb\"\n"
      "integer udg_unused\n";
  const std::string functions =
      "function Spans takes integer a returns nothing\n"
      "call BJDebugMsg(\"one\nendfunction\ntwo\")\n"
      "set udg_afterEscape=StringLength(\"say \\\"hi\\\" \\\\\")+udg_afterEscape\n"
      "endfunction\n"
      "function Rawcodes takes integer a returns nothing\n"
      "set udg_afterRawcode='\"'+'\\''+udg_afterRawcode\n"
      "endfunction\n"
      "function main takes nothing returns nothing\n"
      "call Spans(1)\n"
      "call Rawcodes(udg_text)\n"
      "endfunction";
  const Removal removal = removeUnused(script(globals, functions));
  ASSERT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text, script("integer udg_afterEscape\n"
                                 "integer udg_afterRawcode\n"
                                 "string udg_text=\"a\nendfunction\nb\"\n",
                                 functions));
}

// The end of a body is looked for many bytes at once: wherever a literal starts and ends in
// that reading, its closing quote opens nothing, and the body ends at its own endfunction line.
TEST(UnusedCode, BodyEndsWhereverLiteralsFall) {
  for (std::size_t before = 0; before < 64; ++before) {
    for (std::size_t inside = 0; inside < 16; ++inside) {
      const std::string used =
          "function Used takes integer a returns nothing\n"
          "set udg_q='\"'+'\\''+" +
          std::string(before, '1') +
          "\n"
          "call B(\"" +
          std::string(inside, 'i') +
          "\")\n"
          "endfunction\n";
      const std::string gone =
          "function Gone takes integer a returns nothing\ncall B(\"g\")\nendfunction\n";
      const std::string main =
          "function main takes nothing returns nothing\ncall Used(1)\nendfunction";
      const Removal removal = removeUnused(script("", used + gone + main));
      ASSERT_TRUE(removal.recognised) << before << " " << inside;
      EXPECT_EQ(removal.text, script("", used + main)) << before << " " << inside;
    }
  }
}

// Bodies are read many bytes at a time, and the text's last bytes one at a time. Wherever a
// word, a literal or a rawcode falls in that reading (across the blocks, at the text's end),
// a name counts just as a byte-by-byte reading would count it: one longer than a block too.
TEST(UnusedCode, NamesCountWhereverTheyFallInTheBlocks) {
  const std::string longName = "Long" + std::string(70, 'n');
  const std::string globals =
      "integer g\ninteger udg_inString\ninteger udg_afterRawcode\nreal udg_watched\n"
      "integer udg_unused\n";
  const std::string kept = "integer g\ninteger udg_afterRawcode\nreal udg_watched\n";
  const std::string called =
      "function " + longName + " takes integer a returns nothing\nendfunction\n";
  const std::string gone = "function Gone takes integer a returns nothing\nendfunction\n";
  for (std::size_t pad = 0; pad < 160; ++pad) {
    const std::string main = "function main takes nothing returns nothing\nset g=" +
                             std::string(pad, '1') + "\ncall " + longName +
                             "(g)\n"
                             "call BJDebugMsg(\"udg_inString Gone\")\n"
                             "set udg_afterRawcode='\"'+udg_afterRawcode\n"
                             "call TriggerRegisterVariableEvent(t,\"udg_watched\",EQUAL,1)\n"
                             "endfunction";
    const Removal removal = removeUnused(script(globals, called + gone + main));
    ASSERT_TRUE(removal.recognised) << pad;
    EXPECT_EQ(removal.text, script(kept, called + main)) << pad;
  }
}

// A global and a function of one name: a use counts for the global, so the function goes.
// Of two globals of one name the use counts for one and the other goes.
TEST(UnusedCode, ANameOfTwoSymbolsCountsForOne) {
  const std::string functions =
      "function Twin takes integer a returns nothing\nendfunction\n"
      "function main takes nothing returns nothing\n"
      "set Twin=Twice\n"
      "endfunction";
  const Removal removal =
      removeUnused(script("integer Twin\ninteger Twice\ninteger Twice\n", functions));
  ASSERT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text, script("integer Twin\ninteger Twice\n",
                                 "function main takes nothing returns nothing\n"
                                 "set Twin=Twice\n"
                                 "endfunction"));
}

// g073750 and g153882 share their 32-bit name hash, so they share a probe sequence. Once the
// first is counted, its slot turns words away unread; the second name must still be found
// behind it, whichever of the two stands first in the hash.
TEST(UnusedCode, NamesOfOneHashAreToldApartAfterOneIsCounted) {
  for (const char* declared : {"integer g073750\ninteger g153882\ninteger g000001\n",
                               "integer g153882\ninteger g073750\ninteger g000001\n"}) {
    for (const char* uses : {"set g073750=1\nset g073750=2\nset g153882=3\n",
                             "set g153882=1\nset g153882=2\nset g073750=3\n"}) {
      const std::string functions =
          std::string("function main takes nothing returns nothing\n") + uses + "endfunction";
      const Removal removal = removeUnused(script(declared, functions));
      ASSERT_TRUE(removal.recognised);
      std::string kept = declared;
      kept.erase(kept.find("integer g000001\n"));
      EXPECT_EQ(removal.text, script(kept, functions)) << declared << uses;
    }
  }
}

// Of two globals of one name, the one that counts is the first in the order of the first-byte
// Shell sort, not of the script: with sixteen globals the sort starts with a gap of five, which
// moves the second `dup` (fifth behind a name that sorts later) ahead of the first.
TEST(UnusedCode, OfTwoEqualNamesTheSortedOrderDecides) {
  std::string globals = "integer zed\ninteger dup\n";
  for (int i = 2; i < 16; ++i)
    globals += i == 5 ? "real dup\n" : "integer z" + std::to_string(i) + "\n";
  const std::string functions =
      "function main takes nothing returns nothing\nset dup=1\nendfunction";
  const Removal removal = removeUnused(script(globals, functions));
  ASSERT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text, script("real dup\n", functions));
}

TEST(UnusedCode, ErasingTheLastFunctionEndsWithTheLastKeptEndfunctionLine) {
  const Removal removal =
      removeUnused(script("",
                          "function main takes nothing returns nothing\nendfunction\n"
                          "function Unused takes integer a returns nothing\nendfunction"));
  ASSERT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text,
            "globals\nendglobals\nfunction main takes nothing returns nothing\nendfunction\n");
}

TEST(UnusedCode, NativeDeclarationsBelongToTheLayout) {
  const std::string text =
      "native UnitAlive takes unit u returns boolean\n"
      "globals\nendglobals\n"
      "native MergeUnits takes integer q returns boolean\n"
      "function Unused takes integer a returns nothing\nendfunction\n"
      "constant native Other takes nothing returns nothing\n"
      "function main takes nothing returns nothing\nendfunction";
  const Removal removal = removeUnused(text);
  ASSERT_TRUE(removal.recognised);
  EXPECT_EQ(removal.text,
            "native UnitAlive takes unit u returns boolean\n"
            "globals\nendglobals\n"
            "native MergeUnits takes integer q returns boolean\n"
            "constant native Other takes nothing returns nothing\n"
            "function main takes nothing returns nothing\nendfunction");
}

TEST(UnusedCode, TextWithoutTheMapScriptLayoutIsLeftAlone) {
  const char* cases[] = {
      "",
      "function main takes nothing returns nothing\nendfunction",
      "globals\ninteger a\n",
      "globals\nendglobals\nset x=1\nfunction main takes nothing returns nothing\nendfunction",
      "globals\nendglobals\nfunction main takes nothing returns nothing\ncall X()",
      "globals\nnonsense\nendglobals\n",
      "type foo extends handle\nglobals\nendglobals\n",
      "globals\nendglobals\nfunction takes nothing\nendfunction",
  };
  for (const char* text : cases) EXPECT_FALSE(removeUnused(text).recognised) << text;
}

TEST(UnusedCode, KeptStringBytesSurviveTheSqueeze) {
  // 0x02 marks erased bytes in the working text; inside a kept literal it is the script's own.
  const std::string text = script(
      "integer udg_x\n",
      "function main takes nothing returns nothing\ncall BJDebugMsg(\"a\x02z\")\nendfunction");
  const Removal removal = removeUnused(text);
  ASSERT_TRUE(removal.recognised);
  EXPECT_NE(removal.text.find("\"a\x02z\""), std::string::npos);
  EXPECT_EQ(removal.text.find("udg_x"), std::string::npos);
}

TEST(UnusedCode, ManySymbolsSharingAFirstByte) {
  // Beyond the old fixed table sizes, with every name starting alike.
  std::string globals, functions, calls;
  for (int i = 0; i < 5000; ++i) globals += "integer g" + std::to_string(i) + "\n";
  for (int i = 0; i < 42000; ++i)
    functions += "function f" + std::to_string(i) + " takes integer a returns nothing\n" +
                 (i % 2 == 0 ? "set g" + std::to_string(i % 5000) + "=a\n" : "") + "endfunction\n";
  for (int i = 0; i < 42000; i += 4) calls += "call f" + std::to_string(i) + "(1)\n";
  const Removal removal =
      removeUnused(script(globals, functions + "function main takes nothing returns nothing\n" +
                                       calls + "endfunction"));
  ASSERT_TRUE(removal.recognised);
  EXPECT_NE(removal.text.find("function f41996 takes"), std::string::npos);
  EXPECT_EQ(removal.text.find("function f41998 takes"), std::string::npos);
  EXPECT_EQ(removal.text.find("function f1 takes"), std::string::npos);
  EXPECT_NE(removal.text.find("integer g4996\n"), std::string::npos);
  EXPECT_EQ(removal.text.find("integer g4998\n"), std::string::npos);
}

}  // namespace
}  // namespace qf
