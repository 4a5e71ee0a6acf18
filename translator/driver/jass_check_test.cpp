/*
 * Tests the checker glue. A table of cases drives parseCheckerOutput. WordChecker stands in for
 * pjass by naming each line of the translation that holds one of its words. MemoryFiles serves the
 * sources from a map so the diagnosis can read them again. The main test runs the real parse
 * phases with text 3 noting on, then checks that each finding lands on its Krell file, line and
 * column and prints as expected. The second test covers a clean run, a checker that cannot run,
 * and a finding with no place.
 */
#include "driver/jass_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_fakes.h"
#include "parse/parse_pass.h"

namespace qf {
namespace {

TEST(ParseCheckerOutput, TakesTheLinesThatNameTheTranslation) {
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::pair<std::uint32_t, std::string>> expected;
  };
  // Every case parses against the name "/tmp/t.j"; the summary case keeps only the line on
  // "/tmp/t.j:12", and the CR LF case loses its trailing " \r" but keeps the colon inside the
  // message.
  const Case cases[] = {
      {"a finding", "/tmp/t.j:3: Undeclared variable j\n", {{3, "Undeclared variable j"}}},
      {"the summary and the game's files around it",
       "Parse successful:     2418 lines: common.j\ncommon.j:7: odd\n/tmp/t.j:12: Mssing ')'\n"
       "/tmp/t.j failed with 1 errors\nParse failed: 1 errors total\n",
       {{12, "Mssing ')'"}}},
      {"CR LF, trailing blanks and colons in the message",
       "/tmp/t.j:5: Too many arguments: 3 \r\n",
       {{5, "Too many arguments: 3"}}},
      {"no line end after the last line", "/tmp/t.j:1: a\n/tmp/t.j:2: b", {{1, "a"}, {2, "b"}}},
      {"a longer name that starts with the name", "/tmp/t.j2:4: other\n", {}},
      {"no line number", "/tmp/t.j: something\n/tmp/t.j:x: y\n", {}},
      {"line zero", "/tmp/t.j:0: nothing there\n", {}},
      {"a number without its colon", "/tmp/t.j:14\n", {}},
      {"nothing printed", "", {}},
  };
  for (const Case& c : cases) {
    const std::vector<CheckerLine> lines = parseCheckerOutput(c.output, "/tmp/t.j");
    // ASSERT, not EXPECT, so the loop below never indexes past the expected entries.
    ASSERT_EQ(lines.size(), c.expected.size()) << c.what;
    for (std::size_t index = 0; index < lines.size(); ++index) {
      EXPECT_EQ(lines[index].line, c.expected[index].first) << c.what;
      EXPECT_EQ(lines[index].message, c.expected[index].second) << c.what;
    }
  }
}

// Names each line of the translation that holds one of its words, as a checker would.
class WordChecker : public JassChecker {
 public:
  explicit WordChecker(std::vector<std::string> words) : words_(std::move(words)) {}
  bool run(std::string_view translated, std::string& output, std::string& textName,
           std::string&) override {
    // The same name is reported back and written on every output line, so parseCheckerOutput takes
    // them all.
    textName = "translation.j";
    std::uint32_t line = 1;
    // The bound is start <= size, so a last line without a newline, and the empty line after a
    // final newline, are scanned too; line counts from 1.
    for (std::size_t start = 0; start <= translated.size(); ++line) {
      // For the last line find returns npos, and min clamps it to the text's length.
      const std::size_t end = std::min(translated.find('\n', start), translated.size());
      const std::string_view text = translated.substr(start, end - start);
      for (const std::string& word : words_) {
        if (text.find(word) != std::string_view::npos) {
          // One output line per word found, so a line holding two words gives two findings.
          output += "translation.j:" + std::to_string(line) + ": " + word + '\n';
        }
      }
      // After the last line start passes the text's length and the loop ends.
      start = end + 1;
    }
    return true;
  }

 private:
  std::vector<std::string> words_;
};

class MemoryFiles : public SourceFiles {
 public:
  std::map<std::string, std::string> files;
  // The first argument is ignored; an unknown name fails.
  bool read(std::uint32_t, const std::string& name, std::vector<std::uint8_t>& bytes) override {
    const auto file = files.find(name);
    if (file == files.end()) return false;
    bytes.assign(file->second.begin(), file->second.end());
    return true;
  }
};

// The checker's lines land on the Krell lines their text came from: in the script, in an
// included file, out of a define's value, and behind the declarations that phase 4 puts in
// front of a function's statements (index temporaries, late locals), which move the lines.
TEST(CheckTranslation, FindingsLandOnTheKrellLines) {
  MemoryFiles files;
  files.files["script.j"] =
      "include \"waves.j\"\r\n"
      "define MARK_DEFINE = MarkInDefine()\r\n"
      "integer array counts\r\n"
      "nothing Step() {\r\n"
      "    integer a = 1\r\n"
      "    a++\r\n"
      "    integer late = a * 2\r\n"
      "    counts[GetRandomInt(0, 3)] += late\r\n"
      "    MarkInMain(late)\r\n"
      "    MARK_DEFINE\r\n"
      "}\r\n";
  files.files["lib/waves.j"] =
      "// waves\r\n"
      "nothing Wave() {\r\n"
      "    MarkInInclude()\r\n"
      "}\r\n";
  test_support::FakeIncludeReader includes;
  // The include reader gets the same text as files, so the parse and the later rereading see the
  // same bytes.
  includes.add("lib/waves.j", files.files["lib/waves.j"]);
  test_support::FixedClock clock(test_support::kFixedTime);
  test_support::FixedRandomBit random;
  // With "lib/" as the library folder, the include of "waves.j" is read as lib/waves.j, the name
  // the first expected finding carries.
  ParseEnvironment environment{&includes, &clock, &random, "lib/", "", '/'};
  SourceMap map;
  map.addFile("script.j");
  // Set before the parse so phase 4 notes text 3's lines; without it the findings would have no
  // place.
  map.setRecordText3(true);
  environment.sourceMap = &map;
  const std::string& script = files.files["script.j"];
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(script.size()));
  // The parse works in this buffer, and result.start and result.length locate text 3 in it
  // afterwards.
  std::copy(script.begin(), script.end(), buffer.data());
  SilentStatus status;
  const ParseResult result = runParsePhases(buffer, static_cast<std::uint32_t>(script.size()),
                                            ParseSettings{}, environment, status, ParseStop::kAll);
  const std::string translated(reinterpret_cast<const char*>(buffer.at(result.start)),
                               result.length);
  // Makes sure phase 4 put a declaration in front of the statements, so the lines really moved and
  // the mapping is tested across that shift.
  ASSERT_NE(translated.find("local integer qxA"), std::string::npos) << translated;

  // One word per expected finding; findings come in translation order, with the included function
  // first.
  WordChecker checker({"MarkInInclude", "MarkInMain", "MarkInDefine"});
  bool replayed = false;
  const JassCheckResult check =
      checkTranslation(checker, translated, map, buffer.data(), files, [&] {
        replayed = true;
        replayTexts(std::vector<std::uint8_t>(script.begin(), script.end()), ParseSettings{},
                    environment, map);
      });
  ASSERT_TRUE(check.ran);
  // Findings exist, so the hook must have run before mapping.
  EXPECT_TRUE(replayed);
  ASSERT_EQ(check.findings.size(), 3u) << translated;
  struct Expected {
    const char* file;
    std::uint32_t line;
    std::uint32_t column;
    const char* defineName;
  };
  const Expected expected[] = {
      {"lib/waves.j", 3, 5, ""},
      {"script.j", 9, 5, ""},
      {"script.j", 10, 5, "MARK_DEFINE"},
  };
  for (std::size_t index = 0; index < 3; ++index) {
    const JassFinding& finding = check.findings[index];
    SCOPED_TRACE(finding.message);
    EXPECT_EQ(finding.source.place.fileName, expected[index].file);
    EXPECT_EQ(finding.source.place.line, expected[index].line);
    EXPECT_EQ(finding.source.place.column, expected[index].column);
    EXPECT_EQ(finding.source.defineName, expected[index].defineName);
  }
  // The define's own line in script.j.
  EXPECT_EQ(check.findings[2].source.definition.line, 2u);
  EXPECT_EQ(formatJassFinding(check.findings[1], "script.j"), "script.j:9:5: error: MarkInMain\n");
  // Column 22 is where the value starts: "define " takes 7 columns, MARK_DEFINE 11 more, " = " 3
  // more, so MarkInDefine begins at 22.
  EXPECT_EQ(formatJassFinding(check.findings[2], "script.j"),
            "script.j:10:5: error: MarkInDefine\n"
            "script.j:2:22: note: in the expansion of MARK_DEFINE, defined at script.j:2\n");
}

// Nothing found: no replay, no findings; a checker that cannot run says why.
TEST(CheckTranslation, CleanTranslationAndCheckerThatCannotRun) {
  class Failing : public JassChecker {
   public:
    bool run(std::string_view, std::string&, std::string&, std::string& error) override {
      error = "Error: pjass not found";
      return false;
    }
  };
  MemoryFiles files;
  SourceMap map;
  WordChecker clean({"absent"});
  bool replayed = false;
  const JassCheckResult passed =
      checkTranslation(clean, "call Fine()", map, nullptr, files, [&] { replayed = true; });
  EXPECT_TRUE(passed.ran);
  EXPECT_TRUE(passed.findings.empty());
  EXPECT_FALSE(replayed);
  Failing failing;
  // No hook passed: the default empty function is skipped by checkTranslation.
  const JassCheckResult refused = checkTranslation(failing, "call Fine()", map, nullptr, files);
  EXPECT_FALSE(refused.ran);
  EXPECT_EQ(refused.error, "Error: pjass not found");
  // A line without a note (no notes taken) is named in the translation.
  JassFinding unplaced;
  unplaced.message = "odd";
  // The default source has no place, so the finding is named by input name and translation line,
  // without a column.
  unplaced.translatedLine = 4;
  EXPECT_EQ(formatJassFinding(unplaced, "x.j"), "x.j:4: error: odd\n");
}

}  // namespace
}  // namespace qf
