// Golden tests of parse phase 1: each tests/golden/preprocess/NAME.in runs through the phase and
// its output (text 1 in the dump format, the error with its span, the region texts) must equal
// NAME.expect. tests/golden/README.md describes both formats. With QF_REGENERATE set, the
// expectations that differ are rewritten instead (narrow it with --gtest_filter to one case).
//
// The corpus check runs every script under QF_CORPUS_DIR through the phase: none may fail, text 1
// must hold its structural invariants, and a script must give the same text 1 as its twin with
// every line break turned into CR LF.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "golden_cases.h"
#include "preprocessor/test_support.h"
#include "text/char_class.h"
#include "text/markers.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using test_support::FakeIncludeReader;
using namespace golden;
using test_support::PreprocessOptions;
using test_support::PreprocessRun;

const fs::path kGoldenFolder = fs::path(QF_SOURCE_DIR) / "tests" / "golden" / "preprocess";

// --- Running a case ------------------------------------------------------------------------

std::string runCase(const GoldenCase& goldenCase) {
  FakeIncludeReader reader;
  for (const IncludedFile& file : goldenCase.files) reader.add(file.path, file.bytes);
  PreprocessOptions options;
  options.debug = goldenCase.debug;
  options.includes = &reader;
  const auto run = test_support::preprocess(goldenCase.script, options);
  if (!run) return "cannot allocate the working buffer\n";

  std::string output = run->dump() + "\n";
  if (run->failed) {
    const ErrorEntry& entry = run->error.entries[0];
    output += "=== error\n";
    output += entry.message;
    output += "\nspan " + relative(entry.start, run->textStart) + ".." +
              relative(entry.end, run->textStart) + ": " +
              dumpWorkingText(run->buffer, entry.start, entry.end) + "\n";
    if (run->error.displayStart != run->textStart) output += "display start is not text 1\n";
  }
  for (std::uint32_t number = 0; number < run->regions.size(); ++number) {
    const Region& region = run->regions.at(number);
    output += "=== region " + std::to_string(number) + "\n" +
              dumpBytes(region.start, region.end, 0) + "\n";
  }
  return output;
}

std::vector<std::string> goldenCaseNames() {
  std::vector<std::string> names;
  if (!fs::is_directory(kGoldenFolder)) return names;
  for (const auto& entry : fs::directory_iterator(kGoldenFolder)) {
    if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenPreprocess : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenPreprocess, MatchesExpectation) {
  const std::string name = GetParam();
  checkGoldenFile(kGoldenFolder / (name + ".in"), name, runCase);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenPreprocess, ::testing::ValuesIn(goldenCaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// --- Corpus ------------------------------------------------------------------------------

// The first way text 1 breaks its own rules, or an empty string: links of block markers point at
// each other, a close marker is a whole line, every line end is CR LF, and outside strings there
// are no bytes from 0x80, no comments and no control bytes but markers.
std::string text1Problem(const PreprocessRun& run) {
  const std::uint8_t* const base = run.buffer.data();
  const std::uint8_t* const begin = base + run.textStart;
  const std::uint8_t* const end = base + run.textEnd;
  bool inString = false;
  for (const std::uint8_t* at = begin; at < end; ++at) {
    const auto where = [&] { return " at +" + std::to_string(at - begin); };
    const std::uint8_t byte = *at;
    if (inString) {
      if (byte == '\\') {
        ++at;
      } else if (byte == '"') {
        inString = false;
      } else if (byte == '\r' || byte == '\n') {
        return "line break inside a string" + where();
      }
      continue;
    }
    if (byte == '"') {
      inString = true;
    } else if (byte == marker::kLead) {
      if (end - at < 2) return "marker cut off" + where();
      if (at[1] == marker::kBlockOpen || at[1] == marker::kBlockClose) {
        const Position self = static_cast<Position>(at - base);
        const Position other = readLink(at + 2);
        const bool open = at[1] == marker::kBlockOpen;
        if (other < run.textStart || other >= run.textEnd) return "link outside text 1" + where();
        if (base[other] != marker::kLead ||
            base[other + 1] != (open ? marker::kBlockClose : marker::kBlockOpen) ||
            readLink(base + other + 2) != self) {
          return "block markers not linked to each other" + where();
        }
        at += 1 + marker::kLinkSize;
        if (!open) {
          for (std::uint32_t i = 1; i <= marker::kBlockCloseFillerCount; ++i) {
            if (at[i] != marker::kFiller) return "block close without its fillers" + where();
          }
          at += marker::kBlockCloseFillerCount;
          if (at[1] != '\r' || at[2] != '\n') return "block close not ending its line" + where();
        }
      } else {
        ++at;
      }
    } else if (byte == '\r') {
      if (at + 1 >= end || at[1] != '\n') return "lone CR" + where();
      ++at;
    } else if (byte == '\n') {
      return "lone LF" + where();
    } else if (byte >= 0x80) {
      return "byte from 0x80 outside a string" + where();
    } else if (byte < 0x20 && byte != marker::kStringArgumentQuote) {
      return "control byte outside a string" + where();
    } else if (byte == '/' && at + 1 < end && (at[1] == '*' || at[1] == '/')) {
      if (at[1] == '*' || end - at < 4 || at[2] != '!' || at[3] != ' ') {
        return "comment left in text 1" + where();
      }
    }
  }
  return inString ? "string not closed at the end" : "";
}

class PreprocessCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(PreprocessCorpus, PassesWithSoundText1) {
  const std::string script = readWholeFile(fs::path(QF_CORPUS_DIR) / GetParam());
  ASSERT_FALSE(script.empty()) << GetParam();
  for (const bool debug : {false, true}) {
    PreprocessOptions options;
    options.debug = debug;
    const auto run = test_support::preprocess(script, options);
    ASSERT_TRUE(run);
    ASSERT_FALSE(run->failed) << GetParam() << (debug ? " (debug)" : "") << ": "
                              << run->error.entries[0].message << " at text 1 +"
                              << run->error.entries[0].start - run->textStart << ": "
                              << run->spanText();
    EXPECT_EQ(text1Problem(*run), "") << GetParam() << (debug ? " (debug)" : "");

    if (debug) continue;
    const auto twin = test_support::preprocess(withCrLfLineEnds(script), options);
    ASSERT_TRUE(twin);
    ASSERT_FALSE(twin->failed) << GetParam() << " with CR LF line ends";
    // Links differ with the script's size; the dump shows them relative to the text start.
    EXPECT_TRUE(run->dump() == twin->dump())
        << GetParam() << ": text 1 differs from its CR LF twin's";
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, PreprocessCorpus, ::testing::ValuesIn(corpusScripts()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& byte : name) {
                             if (!isIdentifierChar(static_cast<std::uint8_t>(byte))) byte = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qf
