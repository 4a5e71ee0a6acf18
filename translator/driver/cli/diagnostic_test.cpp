#include "driver/cli/diagnostic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/test_fakes.h"
#include "driver/cli/native_environment.h"
#include "driver/cli/report_sources.h"
#include "driver/readable_text.h"
#include "parse/parse_pass.h"

namespace qf {
namespace {

// A buffer with eight bytes of script and the shown text behind it.
struct Shown {
  std::vector<std::uint8_t> buffer;
  std::uint32_t start;
};

Shown shown(const std::string& text) {
  const std::string bytes = std::string(8, 'z') + text + std::string(8, '\0');
  return Shown{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 8};
}

TEST(Diagnostic, MarksTheSpanUnderItsLine) {
  const Shown text = shown("function f\r\nif(a)\r\nset x=\x02y\r\nendfunction");
  ErrorRecord record;
  record.displayStart = text.start;
  record.entries[0] = {"[05] Critical error: unclosed block", text.start + 14, text.start + 16};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "map.j"),
            "map.j: error: [05] Critical error: unclosed block\n"
            "note: line 2 of the shown text:\n"
            "  2 | if(a)\n"
            "    |   ^~\n");
}

TEST(Diagnostic, TwoPlacesControlBytesAndPlacesOutsideTheText) {
  const Shown text = shown("define A=1\r\nset x=\x02y\r\ndefine A=2");
  ErrorRecord record;
  record.displayStart = text.start;
  record.entries[0] = {"[12] Critical error: redeclared", text.start + 29, text.start + 30};
  record.entries[1] = {"[**] Redeclared here", text.start + 7, text.start + 8};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: error: [12] Critical error: redeclared\n"
            "note: line 3 of the shown text:\n"
            "  3 | define A=2\n"
            "    |        ^\n"
            "m: note: [**] Redeclared here\n"
            "note: line 1 of the shown text:\n"
            "  1 | define A=1\n"
            "    |        ^\n");

  record.entries[1] = {};
  record.entries[0] = {"[13] x", 2, 3};  // inside the script, before the shown text
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: error: [13] x\nnote: the place is outside the shown text\n");

  record.entries[0] = {"[08] y", text.start + 18, text.start + 19};
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: error: [08] y\nnote: line 2 of the shown text:\n  2 | set x=?y\n    |       ^\n");
}

TEST(Diagnostic, AnErrorWithoutAPlaceShowsOnlyItsMessage) {
  const Shown text = shown("abc");
  ErrorRecord record;
  record.entries[0].message = "[20] Critical error: text outgrows the working buffer";
  EXPECT_EQ(formatDiagnostic(record, text.buffer.data(), "m"),
            "m: error: [20] Critical error: text outgrows the working buffer\n");
}

}  // namespace
}  // namespace qf

// Golden cases of errors named at their source place: each folder of
// tests/golden/diagnostics holds script.j, the files it includes in lib/, and expected.txt, the
// report the native tool prints. QF_REGENERATE=1 writes expected.txt anew.
namespace qf {
namespace {

std::string reportOf(const std::string& folder) {
  const std::string scriptPath = folder + "/script.j";
  std::vector<std::uint8_t> script;
  FileIncludeReader includes;
  if (includes.readFile(scriptPath, script) != IncludeRead::kDone)
    return "cannot read " + scriptPath;
  WorkingBuffer buffer;
  if (!buffer.allocate(script.size())) return "no buffer";
  std::copy(script.begin(), script.end(), buffer.data());
  SourceMap map;
  map.addFile("script.j");
  test_support::FixedClock clock(LocalTime{2026, 1, 1, 12, 0, 0});
  test_support::FixedRandomBit random;
  ParseEnvironment environment{&includes, &clock, &random, folder + "/lib/", folder + "/", '/'};
  environment.sourceMap = &map;
  SilentStatus status;
  try {
    runParsePhases(buffer, static_cast<std::uint32_t>(script.size()), ParseSettings{}, environment,
                   status, ParseStop::kAll);
  } catch (const CriticalError& error) {
    ReportSources sources(scriptPath, false);
    replayTexts(script, ParseSettings{}, environment, map);
    const std::vector<SourceDiagnosis> places =
        diagnoseRecord(error.record(), buffer.data(), map, sources);
    renderReadable(buffer.at(error.record().displayStart));
    std::string report = formatDiagnostic(error.record(), buffer.data(), "script.j", places);
    // Included files are named by the path they were read from: shown relative to the case.
    const std::string prefix = folder + "/";
    for (std::size_t at; (at = report.find(prefix)) != std::string::npos;) {
      report.erase(at, prefix.size());
    }
    return report;
  }
  return "no error\n";
}

TEST(DiagnosticGolden, ErrorsAreNamedWhereTheirTextWasWritten) {
  const std::filesystem::path root =
      std::filesystem::path(QF_SOURCE_DIR) / "tests/golden/diagnostics";
  std::vector<std::filesystem::path> cases;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory()) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_GE(cases.size(), 5u);
  const bool regenerate = std::getenv("QF_REGENERATE") != nullptr;
  for (const auto& folder : cases) {
    SCOPED_TRACE(folder.filename().string());
    const std::string report = reportOf(folder.string());
    const std::filesystem::path expectedPath = folder / "expected.txt";
    if (regenerate) {
      std::ofstream(expectedPath, std::ios::binary) << report;
      continue;
    }
    std::ifstream file(expectedPath, std::ios::binary);
    ASSERT_TRUE(file) << expectedPath;
    const std::string expected((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(report, expected);
  }
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// A script long enough that text 3 has grown over the pages of text 1 before the error (and, at
// 40,000 functions, that text 2 is written on the script's own pages, moved behind text 1): the
// report of a phase-4 error in a define's expansion still finds the use and the definition, from
// a replay.
TEST(DiagnosticGolden, APhaseFourErrorIsPlacedAfterTextOneWasOverwritten) {
  for (const int functions : {3000, 40000}) {
    SCOPED_TRACE(functions);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qf_diagnostic_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "lib");
    // The macro and its use in the middle, on pages of text 1 that are overwritten entirely.
    std::string script;
    const auto filler = [&script](int from, int to) {
      for (int number = from; number < to; ++number) {
        script += "function filler" + std::to_string(number) +
                  " takes nothing returns nothing\n    call DoNothing()\nendfunction\n";
      }
    };
    const int half = functions / 2;
    filler(0, half);
    script += "//! textmacro WEIRD takes N\nodd_$N$ {\n}\n//! endtextmacro\n";
    script += "//! runtextmacro WEIRD(\"block\")\n";
    filler(half, functions);
    std::ofstream(folder / "script.j", std::ios::binary) << script;
    const std::string report = reportOf(folder.string());
    std::filesystem::remove_all(folder);
    // Three lines a function before them: the macro's lines, then the call.
    const std::string definition = std::to_string(3 * half + 2);
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "script.j:" + std::to_string(3 * half + 5) +
                  ":18: error: [15] Critical error: unknown block");
    EXPECT_NE(report.find("script.j:" + definition +
                          ":1: note: in the expansion of WEIRD, defined at script.j:" + definition +
                          "\n"),
              std::string::npos)
        << report.substr(0, 2000);
  }
}

// A script with no define uses: a report places a phase-4 error by walking text 2 from its
// start, over blocks whose braces phase 4 has rewritten and over the start that text 3 has
// grown over by then.
TEST(DiagnosticGolden, APhaseFourErrorIsPlacedAfterPhaseFourRewroteTextTwo) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qf_rewritten_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string script;
  int lines = 0;
  for (int number = 0; number < 300; ++number) {
    script += "nothing F" + std::to_string(number) +
              "(integer a) {\n    integer x = a\n    if (a > 0) {\n        x += a\n    }\n"
              "    loop {\n        exitwhen x > 9\n        x++\n    }\n}\n";
    lines += 10;
  }
  script += "{ y }\n";
  std::ofstream(folder / "script.j", std::ios::binary) << script;
  const std::string report = reportOf(folder.string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(
      report.substr(0, report.find('\n')),
      "script.j:" + std::to_string(lines + 1) + ":1: error: [15] Critical error: unknown block");
}

}  // namespace
}  // namespace qf
