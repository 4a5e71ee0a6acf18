// Golden cases of the optimizer pass: tests/golden/compact/NAME.in runs with unused code
// removal switched off (/nop), tests/golden/optimize/NAME.in with it; each gives NAME.expect.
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

std::string optimize(const std::string& script, bool removeUnusedCode) {
  WorkingBuffer buffer;
  EXPECT_TRUE(buffer.allocate(script.size()));
  std::copy(script.begin(), script.end(), buffer.data());
  SilentStatus status;
  const OptimizerResult result = runOptimizerPass(buffer, static_cast<std::uint32_t>(script.size()),
                                                  OptimizerOptions{removeUnusedCode}, status);
  return std::string(reinterpret_cast<const char*>(buffer.at(result.start)), result.length);
}

void runGoldenFolder(const char* folder, bool removeUnusedCode) {
  const fs::path root = fs::path(QF_SOURCE_DIR) / "tests" / "golden" / folder;
  int cases = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() != ".in") continue;
    ++cases;
    fs::path expectPath = entry.path();
    expectPath.replace_extension(".expect");
    const std::string actual = optimize(readWholeFile(entry.path()), removeUnusedCode);
    checkExpectation(expectPath, actual, std::string(folder) + "/" + entry.path().stem().string());
  }
  EXPECT_GT(cases, 0) << "no golden cases in " << root;
}

TEST(GoldenOptimizer, CompactionOnly) { runGoldenFolder("compact", false); }
TEST(GoldenOptimizer, WholePass) { runGoldenFolder("optimize", true); }

}  // namespace
}  // namespace qf
