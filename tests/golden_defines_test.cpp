// Golden tests of parse phases 2 and 3. Each tests/golden/defines/NAME.in runs through phases 1
// and 2, and its marked text 1 and define table must equal NAME.expect; each
// tests/golden/expand/NAME.in runs through phases 1 to 3, and its text 2 must equal NAME.expect.
// With QF_REGENERATE set, the expectations that differ are rewritten instead (narrow it with
// --gtest_filter to one case).
//
// NAME.in has the shared golden case format (golden_cases.h); `@@@ war3ver` and `@@@ random`
// set WAR3VER's value and the bits WEATHER_ON_MARS gives. The clock is fixed at
// 2026.03.05 07:08:09.
//
// NAME.expect holds, per case (after `=== case NAME` when the file has several):
// - defines/: the marked text 1 in the dump format and a line break; then `=== table` and one
//   line per define record whose name stands in text 1, in table order: name, (parameter count),
//   global / scope N / continues, and ` = ` the value in the dump format or <none>;
// - expand/: text 2 in the dump format and a line break;
// - on an error, instead of the table (after text 2 as far as it got, for phase 3):
//   `=== error in phase N`, then each message with `span +START..+END: BYTES`, the span relative
//   to text 1, where the report shows errors of phases 1 to 3.
//
// The corpus check runs every script under QF_CORPUS_DIR through phases 1 to 3: none may fail,
// text 2 must hold its structural invariants, and text 1 must get back every byte that phase 3
// replaced while it read arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "defines/test_support.h"
#include "defines/text_scan.h"
#include "golden_cases.h"
#include "preprocessor/test_support.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using defines_test::DefinesOptions;
using defines_test::DefinesRun;
using defines_test::Phase;
using test_support::FakeIncludeReader;
using namespace golden;

const fs::path kGoldenFolder = fs::path(QF_SOURCE_DIR) / "tests" / "golden";

// --- Running a case ------------------------------------------------------------------------

// The error with its spans, relative to text 1, where phases 1 to 3 show their errors.
std::string errorSection(const DefinesRun& run) {
  std::string output =
      "=== error in phase " + std::to_string(static_cast<int>(run.failedIn)) + "\n";
  for (int index = 0; index < run.error.entryCount(); ++index) {
    const ErrorEntry& entry = run.error.entries[index];
    output += entry.message;
    output += "\nspan " + relative(entry.start, run.text1Start) + ".." +
              relative(entry.end, run.text1Start) + ": " +
              dumpWorkingText(run.buffer, entry.start, entry.end) + "\n";
  }
  if (run.error.displayStart != run.text1Start) output += "display start is not text 1\n";
  return output;
}

// The define records whose names stand in text 1 (the predefined ones are in every table), in
// table order: name, parameter count, scope, value.
std::string tableSection(const DefinesRun& run) {
  std::string output = "=== table\n";
  const std::uint8_t* const text = run.buffer.at(run.text1Start);
  const std::uint8_t* const textEnd = run.buffer.at(run.text1End);
  for (const DefineRecord& record : run.table.records()) {
    if (record.name < text || record.name >= textEnd) continue;
    output += dumpBytes(record.name, record.name + record.nameLength, run.text1Start);
    output += " (" + std::to_string(record.parameters) + ") ";
    output += record.scope == kScopeContinuation ? std::string("continues")
              : record.scope == kScopeGlobal     ? std::string("global")
                                                 : "scope " + std::to_string(record.scope);
    output += " = ";
    output += record.value ? dumpBytes(record.value, scan::valueEnd(record.value), run.text1Start)
                           : std::string("<none>");
    output += "\n";
  }
  return output;
}

std::string runCase(const GoldenCase& goldenCase, Phase stopAfter) {
  FakeIncludeReader reader;
  for (const IncludedFile& file : goldenCase.files) reader.add(file.path, file.bytes);
  DefinesOptions options;
  options.debug = goldenCase.debug;
  options.war3ver = war3verValue(goldenCase.war3ver);
  options.includes = &reader;
  options.randomBits = goldenCase.randomBits;
  options.randomLength = goldenCase.randomLength;
  options.stopAfter = stopAfter;
  const auto run = defines_test::runDefines(goldenCase.script, options);
  if (!run) return "cannot allocate the working buffer\n";

  if (stopAfter == Phase::kDefines) {
    std::string output = run->dump1() + "\n";
    if (run->failed) return output + errorSection(*run);
    return output + tableSection(*run);
  }
  if (run->failed && run->failedIn != Phase::kExpand) return errorSection(*run);
  std::string output = run->dump2() + "\n";
  if (run->failed) output += errorSection(*run);
  return output;
}

struct GoldenFile {
  std::string folder;  // defines or expand
  std::string name;
};

std::vector<GoldenFile> goldenFiles() {
  std::vector<GoldenFile> files;
  for (const char* folder : {"defines", "expand"}) {
    const fs::path path = kGoldenFolder / folder;
    if (!fs::is_directory(path)) continue;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(GoldenFile{folder, name});
  }
  return files;
}

class GoldenDefines : public ::testing::TestWithParam<GoldenFile> {};

TEST_P(GoldenDefines, MatchesExpectation) {
  const GoldenFile& file = GetParam();
  const Phase stopAfter = file.folder == "defines" ? Phase::kDefines : Phase::kExpand;
  checkGoldenFile(
      kGoldenFolder / file.folder / (file.name + ".in"), file.folder + "/" + file.name,
      [stopAfter](const GoldenCase& goldenCase) { return runCase(goldenCase, stopAfter); });
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenDefines, ::testing::ValuesIn(goldenFiles()),
                         [](const ::testing::TestParamInfo<GoldenFile>& info) {
                           return info.param.folder + "_" + info.param.name;
                         });

// --- Corpus ------------------------------------------------------------------------------

// The first way text 2 breaks its own rules, or an empty string: every copied block-open marker
// links to the copied close marker that ends its block, close markers keep zero links, and
// outside strings no byte of a definition, an argument or a filler 0x05 is left.
std::string text2Problem(const DefinesRun& run) {
  const std::uint8_t* const base = run.buffer.data();
  const std::uint8_t* const begin = base + run.text2Start;
  const std::uint8_t* const end = base + run.text2End;
  std::vector<Position> open;  // copied block-open markers not yet closed
  for (const std::uint8_t* at = begin; at < end;) {
    const auto where = [&] { return " at +" + std::to_string(at - begin); };
    const std::uint8_t byte = *at;
    if (byte == '"') {
      at = scan::skipString(at);
      continue;
    }
    if (byte == marker::kLead) {
      const std::uint8_t kind = at[1];
      if (kind == marker::kBlockOpen) {
        open.push_back(static_cast<Position>(at - base));
        at += marker::kBlockOpenSize;
        continue;
      }
      if (kind == marker::kBlockClose) {
        if (open.empty()) return "close marker without its open marker" + where();
        if (readLink(base + open.back() + 2) != static_cast<Position>(at - base)) {
          return "open marker not linked to its close marker" + where();
        }
        if (readLink(at + 2) != 0) return "close marker with a link" + where();
        open.pop_back();
        at += marker::kBlockOpenSize;
        continue;
      }
      if (kind != marker::kRegion && kind != marker::kFunctionName) {
        return "marker left in text 2" + where();
      }
      at += 2;
      continue;
    }
    if (byte == marker::kNameTerminator || byte == marker::kValueTerminator ||
        byte == marker::kArgumentEnd || byte == marker::kFiller05 || byte == marker::kEnumItemEnd ||
        byte == marker::kSetdefRecord || byte == marker::kStringArgumentQuote ||
        byte >= marker::kParameterBase) {
      return "byte of the define engine left in text 2" + where();
    }
    ++at;
  }
  return open.empty() ? "" : "open marker without its close marker";
}

// Phase 3 writes argument end bytes only while it reads a use; none may stay in text 1.
std::string text1Problem(const DefinesRun& run) {
  const std::uint8_t* const begin = run.buffer.at(run.text1Start);
  const std::uint8_t* const end = run.buffer.at(run.text1End);
  for (const std::uint8_t* at = begin; at < end;) {
    if (*at == '"') {
      at = scan::skipString(at);
    } else if (const std::uint32_t unit = scan::linkedUnitLength(at)) {
      at += unit;
    } else if (*at == marker::kArgumentEnd) {
      return "argument end byte left in text 1 at +" + std::to_string(at - begin);
    } else {
      ++at;
    }
  }
  return "";
}

class DefinesCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(DefinesCorpus, PassesPhasesOneToThree) {
  const std::string script = readWholeFile(fs::path(QF_CORPUS_DIR) / GetParam());
  ASSERT_FALSE(script.empty()) << GetParam();
  const auto run = defines_test::runDefines(script);
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed) << GetParam() << ": phase " << static_cast<int>(run->failedIn) << ": "
                            << run->error.entries[0].message << " at text 1 +"
                            << run->error.entries[0].start - run->text1Start << ": "
                            << run->spanText();
  EXPECT_EQ(text2Problem(*run), "") << GetParam();
  EXPECT_EQ(text1Problem(*run), "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Scripts, DefinesCorpus, ::testing::ValuesIn(corpusScripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& byte : name) {
                             if (!isIdentifierChar(static_cast<std::uint8_t>(byte))) byte = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qf
