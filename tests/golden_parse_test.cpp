// Golden tests of the whole parse pass. Each tests/golden/parse/NAME.in runs through phases 1 to
// 4, and text 3 must equal NAME.expect. With QF_REGENERATE set, the expectations that differ are
// rewritten instead (narrow it with --gtest_filter to one case). The expectations were written by
// hand from the rules of phase 4, not generated, so they check it.
//
// NAME.in has the shared golden case format (golden_cases.h), with the options of the define
// engine's cases (`@@@ war3ver`, `@@@ random`); the clock is fixed as there.
//
// NAME.expect holds, per case (after `=== case NAME` when the file has several):
// - text 3 in the dump format and a line break (text 3 has no final CR LF, so its last line is
//   followed by exactly one line break);
// - on a critical error, instead: `=== error in phase N`, then each message with
//   `span +START..+END: BYTES`, the span relative to the display start of the error report:
//   text 1 for phases 1 to 3, text 3 for phase 4. Text 3 as far as it got is not shown: inside a
//   function body most of it still waits in the phase's own areas.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "defines/test_support.h"
#include "golden_cases.h"
#include "parse/parse_pass.h"
#include "preprocessor/test_support.h"
#include "syntax/syntax_sweep.h"
#include "text/dump.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using defines_test::DefinesOptions;
using defines_test::DefinesRun;
using test_support::FakeIncludeReader;
using namespace golden;

const fs::path kParseFolder = fs::path(QF_SOURCE_DIR) / "tests" / "golden" / "parse";

// --- Running a case ------------------------------------------------------------------------

// The error with its spans relative to `displayText`, the text the report shows it against.
std::string errorSection(int phase, const WorkingBuffer& buffer, const ErrorRecord& error,
                         Position displayText, const char* displayName) {
  std::string output = "=== error in phase " + std::to_string(phase) + "\n";
  for (int index = 0; index < error.entryCount(); ++index) {
    const ErrorEntry& entry = error.entries[index];
    output += entry.message;
    output += "\nspan " + relative(entry.start, displayText) + ".." +
              relative(entry.end, displayText) + ": " +
              dumpWorkingText(buffer, entry.start, entry.end) + "\n";
  }
  if (error.displayStart != displayText) {
    output += std::string("display start is not ") + displayName + "\n";
  }
  return output;
}

std::string runCase(const GoldenCase& goldenCase) {
  FakeIncludeReader reader;
  for (const IncludedFile& file : goldenCase.files) reader.add(file.path, file.bytes);
  DefinesOptions options;
  options.debug = goldenCase.debug;
  options.war3ver = war3verValue(goldenCase.war3ver);
  options.includes = &reader;
  options.randomBits = goldenCase.randomBits;
  options.randomLength = goldenCase.randomLength;
  const auto run = defines_test::runDefines(goldenCase.script, options);
  if (!run) return "cannot allocate the working buffer\n";
  if (run->failed) {
    return errorSection(static_cast<int>(run->failedIn), run->buffer, run->error, run->text1Start,
                        "text 1");
  }

  const ExpandedText text2{run->text2Start, run->text2End};
  const Position text3Start = text2.end + kTextGap;
  test_support::RecordingStatus status;
  try {
    const Text3 text3 = runSyntaxTranslation(run->buffer, text2, run->regions, status);
    std::string output = dumpWorkingText(run->buffer, text3.start, text3.end) + "\n";
    if (text3.start != text3Start) output += "text 3 does not start 4 bytes behind text 2\n";
    if (*run->buffer.at(text3.end) != 0) output += "text 3 is not followed by a zero byte\n";
    if (status.texts.empty() || status.texts.back() != std::string(kStatusParseSuccess) ||
        status.progresses.back() != kProgressParseSuccess) {
      output += "the phase did not end with the status of success\n";
    }
    return output;
  } catch (const CriticalError& error) {
    return errorSection(4, run->buffer, error.record(), text3Start, "text 3");
  }
}

std::vector<std::string> goldenFiles() {
  std::vector<std::string> names;
  if (!fs::is_directory(kParseFolder)) return names;
  for (const auto& entry : fs::directory_iterator(kParseFolder)) {
    if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenParse : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenParse, MatchesExpectation) {
  const std::string& name = GetParam();
  checkGoldenFile(kParseFolder / (name + ".in"), "parse/" + name, runCase);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenParse, ::testing::ValuesIn(goldenFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
}  // namespace qf
