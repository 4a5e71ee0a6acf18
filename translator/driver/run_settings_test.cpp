#include "driver/run_settings.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

struct CommandLineCase {
  const char* line;
  Pass pass;
  const char* war3ver;  // expected value; null: no value
  bool debug;
  const char* mapPath;
  const char* mapFolder;
};

constexpr const char* kNoValue = nullptr;

const CommandLineCase kCommandLineCases[] = {
    // No slash, or no valid run option: the about window, settings untouched.
    {"Quillforge.exe", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"\"C:\\Tools\\Quillforge.exe\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"Quillforge.exe /about", Pass::kNone, kWar3VerDefault, false, "", ""},
    // A slash in the program's own path is where the tests begin; the options are not seen.
    {"C:/Tools/Quillforge.exe /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    // Options in the wrong order or repeated give the about window.
    {"q /nop /dbg /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"q /v23 /v24 /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"q /dbg /v24 /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"q /v24  /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    {"q /v24 /dbg  /mapparse\"C:\\m.w3x\"", Pass::kNone, kWar3VerDefault, false, "", ""},
    // The passes.
    {"q /mapparse\"C:\\maps\\m.w3x\"", Pass::kParse, kWar3VerDefault, false, "C:\\maps\\m.w3x",
     "C:\\maps\\"},
    {"q /mapoptim\"C:\\maps\\m.w3x\"", Pass::kOptimize, kWar3VerDefault, false, "C:\\maps\\m.w3x",
     "C:\\maps\\"},
    {"q /v24 /dbg /mapparse\"C:\\m.w3x\"", Pass::kParse, kWar3Ver24, true, "C:\\m.w3x", "C:\\"},
    {"q /v23 /mapparse\"C:\\m.w3x\"", Pass::kParse, kWar3Ver23, false, "C:\\m.w3x", "C:\\"},
    {"q /dbg /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, kWar3VerDefault, true, "C:\\m.w3x", "C:\\"},
    {"q /nop /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, kNoValue, false, "C:\\m.w3x", "C:\\"},
    // The five characters after the run option's letters are not examined.
    {"q /mappXXXXXC:\\m.w3x\"", Pass::kParse, kWar3VerDefault, false, "C:\\m.w3x", "C:\\"},
    {"q /mapo\"\"\"\"\"C:\\m.w3x\"", Pass::kOptimize, kWar3VerDefault, false, "C:\\m.w3x", "C:\\"},
    // A path with blanks is taken whole up to the closing quote; nothing after it counts.
    {"q /mapparse\"C:\\My Maps\\a b.w3x\" trailing", Pass::kParse, kWar3VerDefault, false,
     "C:\\My Maps\\a b.w3x", "C:\\My Maps\\"},
    // No closing quote: the path runs to the end of the line. No separator: no map folder.
    {"q /mapparse\"m.w3x", Pass::kParse, kWar3VerDefault, false, "m.w3x", ""},
    // The line ends inside the skipped characters: an empty path.
    {"q /mapp", Pass::kParse, kWar3VerDefault, false, "", ""},
};

TEST(CommandLine, ReadsOptionsAndMapPathAsTheIntegrationWritesThem) {
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(c.line);
    const RunSettings settings = parseCommandLine(c.line, '\\');
    EXPECT_EQ(settings.pass, c.pass);
    if (c.war3ver) {
      ASSERT_NE(settings.war3ver, nullptr);
      EXPECT_STREQ(settings.war3ver, c.war3ver);
    } else {
      EXPECT_EQ(settings.war3ver, nullptr);
    }
    EXPECT_EQ(settings.debug, c.debug);
    EXPECT_EQ(settings.mapPath, c.mapPath);
    EXPECT_EQ(settings.mapFolder, c.mapFolder);
    EXPECT_FALSE(settings.mapPathTooLong);
    EXPECT_STREQ(settings.resultFileName,
                 c.pass == Pass::kOptimize ? kOptimizeResultFileName : kParseResultFileName);
  }
}

// /shn comes after the version and debug options, also after /nop, and shortens names only for
// the optimizer pass, whose name map then goes beside the result file.
TEST(CommandLine, NameShorteningOption) {
  struct ShorteningCase {
    const char* line;
    Pass pass;
    bool shortenNames;
  };
  const ShorteningCase cases[] = {
      {"q /shn /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, true},
      {"q /v24 /shn /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, true},
      {"q /nop /shn /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, true},
      {"q /v23 /dbg /shn /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, true},
      {"q /mapoptim\"C:\\m.w3x\"", Pass::kOptimize, false},
      {"q /shn /mapparse\"C:\\m.w3x\"", Pass::kParse, false},
      // Out of its place, or twice: the about window.
      {"q /shn /v24 /mapoptim\"C:\\m.w3x\"", Pass::kNone, false},
      {"q /shn /shn /mapoptim\"C:\\m.w3x\"", Pass::kNone, false},
      {"q /shn  /mapoptim\"C:\\m.w3x\"", Pass::kNone, false},
  };
  for (const ShorteningCase& c : cases) {
    SCOPED_TRACE(c.line);
    const RunSettings settings = parseCommandLine(c.line, '\\');
    EXPECT_EQ(settings.pass, c.pass);
    EXPECT_EQ(settings.shortenNames, c.shortenNames);
    EXPECT_EQ(settings.nameMapFile, c.shortenNames ? kNameMapFileName : "");
  }
}

TEST(CommandLine, NativeFormUsesTheSlashAsFolderSeparatorForTheMapFolder) {
  const RunSettings settings = parseCommandLine("/v24 /mapparse\"/home/u/maps/m.w3x\"", '/');
  EXPECT_EQ(settings.pass, Pass::kParse);
  EXPECT_EQ(settings.mapPath, "/home/u/maps/m.w3x");
  EXPECT_EQ(settings.mapFolder, "/home/u/maps/");
}

TEST(CommandLine, APathLongerThan511CharactersIsFlagged) {
  const std::string fits = "q /mapparse\"C:\\" + std::string(508, 'a') + "\"";
  const std::string tooLong = "q /mapparse\"C:\\" + std::string(509, 'a') + "\"";
  EXPECT_FALSE(parseCommandLine(fits, '\\').mapPathTooLong);
  EXPECT_TRUE(parseCommandLine(tooLong, '\\').mapPathTooLong);
}

TEST(WorkingFolders, TheTranslatorFolderOrItsSubfolder) {
  struct Case {
    const char* current;
    const char* working;
    const char* library;
    bool change;
  };
  const Case cases[] = {
      {"C:\\Games\\Quillforge", "C:\\Games\\Quillforge", "C:\\Games\\Quillforge\\lib\\", false},
      // Only the last four characters are compared.
      {"C:\\Forge", "C:\\Forge", "C:\\Forge\\lib\\", false},
      {"C:\\Games\\Editor", "C:\\Games\\Editor\\Quillforge", "C:\\Games\\Editor\\Quillforge\\lib\\",
       true},
      {"C:\\", "C:\\Quillforge", "C:\\Quillforge\\lib\\", true},
      // The comparison keeps case.
      {"C:\\QUILLFORGE", "C:\\QUILLFORGE\\Quillforge", "C:\\QUILLFORGE\\Quillforge\\lib\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    const WorkingFolders folders = deriveWorkingFolders(c.current, '\\');
    EXPECT_EQ(folders.workingFolder, c.working);
    EXPECT_EQ(folders.libraryFolder, c.library);
    EXPECT_EQ(folders.changeDirectory, c.change);
    EXPECT_FALSE(folders.tooLong);
  }
  EXPECT_TRUE(deriveWorkingFolders("C:\\" + std::string(500, 'a'), '\\').tooLong);
  EXPECT_EQ(deriveWorkingFolders("/home/u", '/').libraryFolder, "/home/u/Quillforge/lib/");
}

}  // namespace
}  // namespace qf
