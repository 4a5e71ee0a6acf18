// Golden cases of the optimizer pass: tests/golden/compact/NAME.in runs with unused code
// removal switched off (/nop), tests/golden/optimize/NAME.in with it, tests/golden/shorten/NAME.in
// with it and name shortening, whose expectation is the result, a line "-- name map" and the
// name map; each gives NAME.expect.
// With QF_REGENERATE set, the expectations that differ are rewritten instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "golden_cases.h"
#include "optimizer/optimizer_pass.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using golden::checkExpectation;
using golden::readWholeFile;

enum class Steps { kCompaction, kRemoval, kShortening };

std::string optimize(const std::string& script, Steps steps) {
  WorkingBuffer buffer;
  EXPECT_TRUE(buffer.allocate(script.size()));
  std::copy(script.begin(), script.end(), buffer.data());
  SilentStatus status;
  std::string nameMap;
  OptimizerOptions options;
  options.removeUnusedCode = steps != Steps::kCompaction;
  options.shortenNames = steps == Steps::kShortening;
  options.nameMap = &nameMap;
  const OptimizerResult result =
      runOptimizerPass(buffer, static_cast<std::uint32_t>(script.size()), options, status);
  std::string out(reinterpret_cast<const char*>(buffer.at(result.start)), result.length);
  if (steps == Steps::kShortening) {
    EXPECT_TRUE(result.namesShortened);
    out += "\n-- name map\n" + nameMap;
    for (const ComputedName& computed : result.computedNames)
      out += "-- " + describeComputedName(computed) + "\n";
  }
  return out;
}

void runGoldenFolder(const char* folder, Steps steps) {
  const fs::path root = fs::path(QF_SOURCE_DIR) / "tests" / "golden" / folder;
  int cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() != ".in") continue;
    ++cases;
    fs::path expectPath = entry.path();
    expectPath.replace_extension(".expect");
    const std::string actual = optimize(readWholeFile(entry.path()), steps);
    checkExpectation(expectPath, actual, std::string(folder) + "/" + entry.path().stem().string());
  }
  EXPECT_GT(cases, 0) << "no golden cases in " << root;
}

TEST(GoldenOptimizer, CompactionOnly) { runGoldenFolder("compact", Steps::kCompaction); }
TEST(GoldenOptimizer, WholePass) { runGoldenFolder("optimize", Steps::kRemoval); }
TEST(GoldenOptimizer, NameShortening) { runGoldenFolder("shorten", Steps::kShortening); }

}  // namespace
}  // namespace qf
