/*
 * Table-driven tests of parseCliArguments and showsProgress. Each case gives an argument list and
 * the expected mode, and for runs the fields the parser should set; a case that expects a usage
 * error checks only that a message came with it. Each loop builds a trace name from the arguments,
 * so a failing case names itself in the test output.
 */
#include "driver/cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qf {
namespace {

// The expected outcome of one argument list; the fields after mode are compared only when mode is
// kRun, and the other cases fill them with defaults.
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
  // In the editor form the shell has split the quoted path at its space, and the parser must
  // rejoin it into "/maps/my map.w3x". Among the refused lists, "optimize --debug a.j" fails
  // because --debug is parse-only, "optimize a.j -o" because -o is last, and "parse --dump a.j"
  // because --dump lacks --stop-after; "lsp --socket=5000" fails because lsp takes only --stdio.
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
      {{"lsp"},
       CliMode::kLanguageServer,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"lsp", "--stdio"},
       CliMode::kLanguageServer,
       Pass::kNone,
       kWar3VerDefault,
       false,
       ParseStop::kAll,
       false,
       "",
       ""},
      {{"lsp", "--socket=5000"},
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
    // ASSERT stops this case on a wrong mode, and streaming options.error shows why a list that
    // should run was refused.
    ASSERT_EQ(options.mode, c.mode) << options.error;
    if (c.mode == CliMode::kUsageError) {
      EXPECT_FALSE(options.error.empty());
      continue;
    }
    // Help, version, about and the language server set no run fields worth checking.
    if (c.mode != CliMode::kRun) continue;
    EXPECT_EQ(options.settings.pass, c.pass);
    // A null expectation means WAR3VER without a value, so the pointer itself must be null;
    // otherwise the texts are compared, not the pointers.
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

// --progress and --quiet, in any place among the other arguments, and what a run then shows on
// standard error: progress only where someone watches, unless asked for or silenced.
TEST(CliOptions, ProgressAndQuiet) {
  // The two flags as parsed, and what showsProgress gives with standard error as a terminal and as
  // anything else.
  struct ProgressCase {
    std::vector<std::string> arguments;
    bool progress, quiet;
    bool shownOnTerminal, shownOtherwise;
  };
  // The flags may stand anywhere among the arguments, even after INPUT or between other options
  // that take values. With neither flag, progress shows only on a terminal; --progress shows it in
  // both cases; --quiet shows it in neither.
  const ProgressCase cases[] = {
      {{"optimize", "m.w3x"}, false, false, true, false},
      {{"parse", "x.j"}, false, false, true, false},
      {{"optimize", "--progress", "m.w3x"}, true, false, true, true},
      {{"parse", "x.j", "--progress"}, true, false, true, true},
      {{"parse", "--stop-after=expand", "--progress", "-o", "out", "x.j"}, true, false, true, true},
      {{"optimize", "--quiet", "m.w3x"}, false, true, false, false},
      {{"parse", "--debug", "x.j", "--quiet"}, false, true, false, false},
      {{"parse", "--lib", "l", "--quiet", "--war3ver=none", "x.j"}, false, true, false, false},
  };
  for (const ProgressCase& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const CliOptions options = parseCliArguments(c.arguments);
    ASSERT_EQ(options.mode, CliMode::kRun) << options.error;
    EXPECT_EQ(options.progress, c.progress);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(showsProgress(options, true), c.shownOnTerminal);
    EXPECT_EQ(showsProgress(options, false), c.shownOtherwise);
  }
  // The editor integration's line has no such options: progress where someone watches.
  const CliOptions editor = parseCliArguments({"/v24", "/mapoptim\"m.w3x\""});
  // The slash form never sets progress or quiet, so only the terminal decides.
  ASSERT_EQ(editor.mode, CliMode::kRun);
  EXPECT_TRUE(showsProgress(editor, true));
  EXPECT_FALSE(showsProgress(editor, false));

  // Both flags together are refused in either order; "--quiet=yes" is no exact match and "-q" is
  // no known option, so both reach the unknown-option branch.
  const std::vector<std::string> refused[] = {
      {"optimize", "--progress", "--quiet", "m.w3x"},
      {"parse", "x.j", "--quiet", "--progress"},
      {"optimize", "--quiet=yes", "m.w3x"},
      {"optimize", "-q", "m.w3x"},
  };
  for (const std::vector<std::string>& arguments : refused) {
    // Every refused list has at least three arguments, so indexes 1 and 2 exist.
    SCOPED_TRACE(arguments[1] + " " + arguments[2]);
    const CliOptions options = parseCliArguments(arguments);
    EXPECT_EQ(options.mode, CliMode::kUsageError);
    EXPECT_FALSE(options.error.empty());
  }
}

// Name shortening and its map belong to optimize; names --map FILE reads a map back.
TEST(CliOptions, NameShorteningAndNameMaps) {
  struct NamesCase {
    std::vector<std::string> arguments;
    CliMode mode;
    bool shortenNames;
    // For kRestoreNames this is compared with options.nameMap, otherwise with
    // settings.nameMapFile; an empty string means no map was asked for.
    const char* nameMapFile;  // settings.nameMapFile, or for kRestoreNames the map read
  };
  // --name-map before --shorten-names is accepted because the pairing is checked after the loop.
  // --name-map without --shorten-names, --name-map as the last argument, and --shorten-names given
  // to parse are refused; names takes exactly --map FILE, so a missing file, an extra file or a
  // bare file name are refused too.
  const NamesCase cases[] = {
      {{"optimize", "--shorten-names", "m.w3x"}, CliMode::kRun, true, ""},
      {{"optimize", "in.j", "--name-map", "n.txt", "--shorten-names"},
       CliMode::kRun,
       true,
       "n.txt"},
      {{"optimize", "--war3ver=24", "--shorten-names", "--name-map", "n", "-o", "o.j", "i.j"},
       CliMode::kRun,
       true,
       "n"},
      {{"optimize", "in.j"}, CliMode::kRun, false, ""},
      {{"names", "--map", "war3map.names"}, CliMode::kRestoreNames, false, "war3map.names"},
      // The map needs the shortening; the shortening belongs to optimize.
      {{"optimize", "--name-map", "n.txt", "in.j"}, CliMode::kUsageError, false, ""},
      {{"optimize", "--shorten-names", "in.j", "--name-map"}, CliMode::kUsageError, false, ""},
      {{"parse", "--shorten-names", "in.j"}, CliMode::kUsageError, false, ""},
      {{"names"}, CliMode::kUsageError, false, ""},
      {{"names", "--map"}, CliMode::kUsageError, false, ""},
      {{"names", "--map", "a", "b"}, CliMode::kUsageError, false, ""},
      {{"names", "map.txt"}, CliMode::kUsageError, false, ""},
  };
  for (const NamesCase& c : cases) {
    std::string name;
    for (const std::string& argument : c.arguments) name += argument + " ";
    SCOPED_TRACE(name);
    const CliOptions options = parseCliArguments(c.arguments);
    ASSERT_EQ(options.mode, c.mode) << options.error;
    if (c.mode == CliMode::kUsageError) {
      EXPECT_FALSE(options.error.empty());
    } else if (c.mode == CliMode::kRestoreNames) {
      EXPECT_EQ(options.nameMap, c.nameMapFile);
    } else {
      EXPECT_EQ(options.settings.shortenNames, c.shortenNames);
      EXPECT_EQ(options.settings.nameMapFile, c.nameMapFile);
    }
  }
}

TEST(CliOptions, LibraryFolderAndMapFolder) {
  // The --lib value is kept as given, and the map folder is INPUT up to its last '/'.
  const CliOptions options = parseCliArguments({"parse", "--lib", "/opt/lib", "maps/x.j"});
  ASSERT_EQ(options.mode, CliMode::kRun);
  EXPECT_EQ(options.libraryFolder, "/opt/lib");
  EXPECT_EQ(options.settings.mapFolder, "maps/");
}

TEST(CliOptions, CheckWithTheGameFilesAndItsChecker) {
  const CliOptions check =
      parseCliArguments({"parse", "--check", "--sdk", "sdk/1.26", "--pjass", "/opt/pjass", "x.j"});
  ASSERT_EQ(check.mode, CliMode::kRun);
  EXPECT_TRUE(check.check);
  EXPECT_EQ(check.sdkFolder, "sdk/1.26");
  EXPECT_EQ(check.pjass, "/opt/pjass");
  // --check may come after --sdk and INPUT; without --pjass the path stays empty, which means
  // pjass is looked up on PATH.
  const CliOptions onPath = parseCliArguments({"parse", "x.j", "--sdk", "s", "--check"});
  ASSERT_EQ(onPath.mode, CliMode::kRun);
  EXPECT_TRUE(onPath.pjass.empty());
  EXPECT_FALSE(parseCliArguments({"parse", "x.j"}).check);

  // A trailing --sdk or --pjass is refused for its missing value, and --check given to optimize is
  // an unknown option there.
  const std::vector<std::string> refused[] = {
      {"parse", "--check", "x.j"},                                       // no game files
      {"parse", "--check", "--sdk", "s", "--stop-after=expand", "x.j"},  // not the whole pass
      {"parse", "--sdk", "s", "x.j"},                                    // no --check
      {"parse", "--pjass", "p", "x.j"},                                  // no --check
      {"parse", "--check", "--sdk"},                                     // no folder
      {"parse", "--check", "--sdk", "s", "x.j", "--pjass"},              // no program
      {"optimize", "--check", "--sdk", "s", "x.j"},                      // the parse pass's option
  };
  for (const std::vector<std::string>& arguments : refused) {
    // The trace joins the arguments with spaces.
    std::string line;
    for (const std::string& argument : arguments) line += argument + ' ';
    SCOPED_TRACE(line);
    const CliOptions options = parseCliArguments(arguments);
    EXPECT_EQ(options.mode, CliMode::kUsageError);
    EXPECT_FALSE(options.error.empty());
  }
}

}  // namespace
}  // namespace qf
