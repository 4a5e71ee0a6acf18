#include "driver/cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

struct Case {
  std::vector<std::string> arguments;
  CliMode mode;
  Pass pass;
  const char* war3ver;  // null: no value
  bool debug;
  ParseStop stopAfter;
  bool dump;
  const char* input;
  const char* output;
};

TEST(CliOptions, ConventionalAndEditorForms) {
  const Case cases[] = {
      {{"--help"},
       CliMode::kHelp,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"--version"},
       CliMode::kVersion,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize", "m.w3x"},
       CliMode::kRun,
       Pass::kOptimize,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "m.w3x",
       ""},
      {{"optimize", "--war3ver=none", "-o", "out.j", "in.j"},
       CliMode::kRun,
       Pass::kOptimize,
       nullptr,
       false,
       ParseStop::kAll,
       false,
       "in.j",
       "out.j"},
      {{"parse", "--war3ver=24", "--debug", "--stop-after=defines", "--dump", "a/b.j"},
       CliMode::kRun,
       Pass::kParse,
       kWar3Ver24,
       true,
       ParseStop::kDefines,
       true,
       "a/b.j",
       ""},
      {{"parse", "--war3ver=23", "--stop-after=expand", "x.j"},
       CliMode::kRun,
       Pass::kParse,
       kWar3Ver23,
       false,
       ParseStop::kExpand,
       false,
       "x.j",
       ""},
      {{"/v24", "/dbg", "/mapparse\"/maps/my", "map.w3x\""},
       CliMode::kRun,
       Pass::kParse,
       kWar3Ver24,
       true,
       ParseStop::kAll,
       false,
       "/maps/my map.w3x",
       ""},
      {{"/about"},
       CliMode::kAbout,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      // Usage errors.
      {{},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"build", "x.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize", "a.j", "b.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize", "--debug", "a.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize", "--war3ver=25", "a.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"optimize", "a.j", "-o"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"parse", "--stop-after=syntax", "a.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"parse", "--dump", "a.j"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"parse", "--lib"},
       CliMode::kUsageError,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const CliOptions options = parseCliArguments(c.arguments);
    ASSERT_EQ(options.mode, c.mode) << options.error;
    if (c.mode == CliMode::kUsageError) {
      EXPECT_FALSE(options.error.empty());
      continue;
    }
    if (c.mode != CliMode::kRun) continue;
    EXPECT_EQ(options.settings.pass, c.pass);
    if (c.war3ver) {
      ASSERT_NE(options.settings.war3ver, nullptr);
      EXPECT_STREQ(options.settings.war3ver, c.war3ver);
    } else {
      EXPECT_EQ(options.settings.war3ver, nullptr);
    }
    EXPECT_EQ(options.settings.debug, c.debug);
    EXPECT_EQ(options.stopAfter, c.stopAfter);
    EXPECT_EQ(options.dump, c.dump);
    EXPECT_EQ(options.settings.mapPath, c.input);
    EXPECT_EQ(options.output, c.output);
  }
}

TEST(CliOptions, LibraryFolderAndMapFolder) {
  const CliOptions options = parseCliArguments({"parse", "--lib", "/opt/lib", "maps/x.j"});
  ASSERT_EQ(options.mode, CliMode::kRun);
  EXPECT_EQ(options.libraryFolder, "/opt/lib");
  EXPECT_EQ(options.settings.mapFolder, "maps/");
}

}  // namespace
}  // namespace qf
