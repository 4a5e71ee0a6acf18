/*
 * Tests runWorker with an in-memory archive and a host that records what it would show. Each test
 * runs in its own temporary folder, so result files can be checked on disk. The archive's log of
 * opens, deletes, adds, compacts and closes shows whether the map was touched: a failed run may
 * only open and close it. WriteWholeFileTest separately checks that a file is replaced and that a
 * device is written through.
 */
#include "driver/worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "core/test_fakes.h"
#include "driver/passes.h"

namespace qf {
namespace {

// An archive in memory that records every change made to it.
class FakeArchive : public Archive {
 public:
  // opens is what openForUpdate reports; addFails makes addFile log the attempt and then fail.
  bool opens = true;
  bool addFails = false;
  // files maps archived names to contents; log holds each open or change in call order, in the
  // form the tests compare against.
  std::map<std::string, std::string> files;
  std::vector<std::string> log;

  bool openForUpdate(const std::string& path) override {
    log.push_back("open " + path);
    return opens;
  }
  // The found entry is kept for fileSize and readFile, which use it unchecked, so they must follow
  // a successful openFile, as runWorker calls them.
  bool openFile(const char* name) override {
    open_ = files.find(name);
    return open_ != files.end();
  }
  std::uint32_t fileSize() override { return static_cast<std::uint32_t>(open_->second.size()); }
  bool readFile(std::uint8_t* destination, std::uint32_t size) override {
    std::copy(open_->second.begin(), open_->second.begin() + size, destination);
    return true;
  }
  // Returns false when the name is absent; runWorker ignores that result, so a map without
  // (attributes) still updates.
  bool deleteFile(const char* name) override {
    log.push_back(std::string("delete ") + name);
    return files.erase(name) == 1;
  }
  // Reads the result file back from disk, so the archived script equals what writeWholeFile
  // produced and tests can compare both.
  bool addFile(const std::string& diskPath, const char* name) override {
    log.push_back(std::string("add ") + name);
    if (addFails) return false;
    std::ifstream in(diskPath, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    files[name] = contents.str();
    return true;
  }
  // compact and close always succeed; only addFails makes the update step fail.
  bool compact() override {
    log.push_back("compact");
    return true;
  }
  bool close() override {
    log.push_back("close");
    return true;
  }

 private:
  std::map<std::string, std::string>::iterator open_;
};

class RecordingHost : public WorkerHost {
 public:
  std::vector<std::string> statuses;
  std::vector<std::string> errors;
  // Each status is kept as text and progress joined by a blank, e.g. "Optimization: preparing...
  // 16".
  void setStatus(const char* text, int progress) override {
    statuses.push_back(std::string(text) + " " + std::to_string(progress));
  }
  void showRunError(const char* message) override { errors.push_back(message); }
  // Only the first entry's message is kept, so critical and run errors land in one list. Unlike
  // Win32Host, this returns, and runWorker then returns 1.
  void showCriticalError(const ErrorRecord& record, WorkingBuffer&) override {
    errors.push_back(record.entries[0].message);
  }
};

class WorkerTest : public testing::Test {
 protected:
  // The folder name joins the random seed and the test name, so each test gets its own folder. It
  // becomes the current directory because the result file names are relative.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qf_worker_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    settings_.pass = Pass::kOptimize;
    settings_.resultFileName = kOptimizeResultFileName;
    settings_.mapPath = "C:\\maps\\m.w3x";
  }
  // Restores the earlier current directory, then deletes the folder together with any result
  // files.
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  // A missing file reads as an empty string.
  std::string resultFile(const char* name = kOptimizeResultFileName) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }

  std::filesystem::path folder_, previous_;
  RunSettings settings_;
  ParseEnvironment environment_;
  FakeArchive archive_;
  RecordingHost host_;
};

// The optimize pass turns CR LF into LF and drops the final line break. The (attributes) file is
// deleted before the script is added. Three statuses reach progress 100.
TEST_F(WorkerTest, ReplacesTheScriptWithTheResultAndKeepsTheResultFile) {
  archive_.files["war3map.j"] =
      "globals\r\nendglobals\r\nfunction main takes nothing returns nothing\r\nendfunction\r\n";
  archive_.files["(attributes)"] = "checksums";
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 0);
  EXPECT_TRUE(host_.errors.empty());
  const std::string expected =
      "globals\nendglobals\nfunction main takes nothing returns nothing\nendfunction";
  EXPECT_EQ(resultFile(), expected);
  EXPECT_EQ(archive_.files["war3map.j"], expected);
  EXPECT_EQ(archive_.files.count("(attributes)"), 0u);
  EXPECT_EQ(archive_.log, (std::vector<std::string>{"open C:\\maps\\m.w3x", "delete (attributes)",
                                                    "add war3map.j", "compact", "close"}));
  EXPECT_EQ(host_.statuses, (std::vector<std::string>{"Optimization: preparing... 16",
                                                      "Optimization: removing unused code... 32",
                                                      "Optimization: success! 100"}));
}

// Every case fails before a result file exists, so the map must see no more than open and close.
TEST_F(WorkerTest, FailuresBeforeThePassChangeNothing) {
  struct Case {
    const char* what;
    bool opens;
    bool hasScript;
    std::string script;
    const char* message;
  };
  const Case cases[] = {
      {"no archive", false, true, "x", kMessageCannotOpenArchive},
      {"no script", true, false, "", kMessageCannotFindScript},
      {"NUL inside the script", true, true, std::string("a\0b", 3), kMessageEmbeddedNul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeArchive archive;
    archive.opens = c.opens;
    if (c.hasScript) archive.files["war3map.j"] = c.script;
    RecordingHost host;
    EXPECT_EQ(runWorker(settings_, environment_, archive, host), 1);
    EXPECT_EQ(host.errors, std::vector<std::string>{c.message});
    // rfind with position 0 is a starts-with test.
    for (const std::string& step : archive.log)
      EXPECT_TRUE(step.rfind("open", 0) == 0 || step == "close") << step;
    EXPECT_FALSE(std::filesystem::exists(folder_ / kOptimizeResultFileName));
  }
}

// The parse pass writes only its own result file name, so no optimize result may appear.
TEST_F(WorkerTest, TheParsePassPutsTheTranslatedScriptIntoTheMapAndTheResultFile) {
  settings_.pass = Pass::kParse;
  settings_.resultFileName = kParseResultFileName;
  archive_.files["war3map.j"] =
      "nothing f(integer a) {\r\n"
      "    if (a > 0) {\r\n"
      "        a++\r\n"
      "    }\r\n"
      "}\r\n";
  archive_.files["(attributes)"] = "checksums";
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 0);
  EXPECT_TRUE(host_.errors.empty());
  const std::string expected =
      "function f takes integer a returns nothing\r\n"
      "if            (a>0) then\r\n"
      "set a=a+1\r\n"
      "endif\r\n"
      "endfunction";
  EXPECT_EQ(resultFile(kParseResultFileName), expected);
  EXPECT_EQ(archive_.files["war3map.j"], expected);
  EXPECT_EQ(archive_.files.count("(attributes)"), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / kOptimizeResultFileName));
  EXPECT_EQ(archive_.log, (std::vector<std::string>{"open C:\\maps\\m.w3x", "delete (attributes)",
                                                    "add war3map.j", "compact", "close"}));
  ASSERT_FALSE(host_.statuses.empty());
  EXPECT_EQ(host_.statuses.front(), "Parsing: processing... 16");
  EXPECT_EQ(host_.statuses.back(), "Parsing: success! 100");
}

// An earlier parse result is written first. A critical error escapes before writeWholeFile, so
// that file, the script and (attributes) must all stay as they were.
TEST_F(WorkerTest, ACriticalScriptErrorLeavesTheMapAndTheEarlierResultAlone) {
  settings_.pass = Pass::kParse;
  settings_.resultFileName = kParseResultFileName;
  struct Case {
    const char* what;
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"phase 1: a block left open", "nothing f() {\r\n    x = 1\r\n",
       "[05] Critical error: unclosed block"},
      {"phase 4: a brace after while",
       "nothing f() {\r\n    while (x) {\r\n        x = false\r\n    }\r\n}\r\n",
       "[15] Critical error: unknown block"},
  };
  // Rewritten before each case, so every case starts from the same earlier result.
  const std::string earlier = "an earlier result\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeWholeFile(kParseResultFileName,
                               reinterpret_cast<const std::uint8_t*>(earlier.data()),
                               earlier.size()));
    FakeArchive archive;
    archive.files["war3map.j"] = c.script;
    archive.files["(attributes)"] = "checksums";
    RecordingHost host;
    EXPECT_EQ(runWorker(settings_, environment_, archive, host), 1);
    EXPECT_EQ(host.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(archive.log, (std::vector<std::string>{"open C:\\maps\\m.w3x", "close"}));
    EXPECT_EQ(archive.files["war3map.j"], c.script);
    EXPECT_EQ(archive.files["(attributes)"], "checksums");
    EXPECT_EQ(resultFile(kParseResultFileName), earlier);
  }
}

// The pass runs out of memory while reading the include "big.j". runWorker reports
// kMessageNoMemory, closes the archive unchanged and writes no result file.
TEST_F(WorkerTest, RunningOutOfMemoryInAPassIsReportedAndChangesNothing) {
  settings_.pass = Pass::kParse;
  settings_.resultFileName = kParseResultFileName;
  test_support::FakeIncludeReader reader;
  reader.runOutOfMemory();
  environment_.includes = &reader;
  const std::string script = "include \"big.j\"\r\nnothing f() {\r\n}\r\n";
  archive_.files["war3map.j"] = script;
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 1);
  EXPECT_EQ(host_.errors, std::vector<std::string>{kMessageNoMemory});
  EXPECT_EQ(archive_.log, (std::vector<std::string>{"open C:\\maps\\m.w3x", "close"}));
  EXPECT_EQ(archive_.files["war3map.j"], script);
  EXPECT_FALSE(std::filesystem::exists(folder_ / kParseResultFileName));
}

// The result file is complete and (attributes) has been deleted when addFile fails. Compact is
// then skipped and the update message is shown.
TEST_F(WorkerTest, AFailedUpdateIsReported) {
  archive_.files["war3map.j"] = "globals\r\nendglobals\r\n";
  archive_.addFails = true;
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 1);
  EXPECT_EQ(host_.errors, std::vector<std::string>{kMessageCannotUpdateArchive});
}

TEST_F(WorkerTest, WithoutRemovalTheCompactedTextIsTheResult) {
  // A null war3ver turns off removal; the compacted text is still the result, and three statuses
  // are still shown.
  settings_.war3ver = nullptr;  // /nop
  archive_.files["war3map.j"] =
      "globals\r\nendglobals\r\nfunction f takes integer a returns nothing\r\nendfunction\r\n";
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 0);
  EXPECT_EQ(resultFile(),
            "globals\nendglobals\nfunction f takes integer a returns nothing\nendfunction");
  EXPECT_EQ(host_.statuses.size(), 3u);
}

// An empty script gives a zero-length result; writeWholeFile still creates the file, and the
// archive gets an empty war3map.j.
TEST_F(WorkerTest, AnEmptyScriptGivesAnEmptyResult) {
  archive_.files["war3map.j"] = "";
  EXPECT_EQ(runWorker(settings_, environment_, archive_, host_), 0);
  EXPECT_EQ(resultFile(), "");
  EXPECT_EQ(archive_.files["war3map.j"], "");
}

// The result file replaces a longer earlier one completely, and a device named as the output
// (`-o /dev/null` on the command line) is written to, not deleted and turned into a file.
TEST(WriteWholeFileTest, ReplacesAFileAndWritesThroughADevice) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "qf_whole_file.j";
  const std::string longer = "an earlier and longer result\r\n";
  const std::string shorter = "new\r\n";
  ASSERT_TRUE(writeWholeFile(path.string(), reinterpret_cast<const std::uint8_t*>(longer.data()),
                             longer.size()));
  // The shorter second write must not leave a tail of the longer one; writeWholeFile removes the
  // regular file before opening it with "wb".
  ASSERT_TRUE(writeWholeFile(path.string(), reinterpret_cast<const std::uint8_t*>(shorter.data()),
                             shorter.size()));
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_EQ(contents.str(), shorter);
  file.close();
  std::filesystem::remove(path);

  const std::filesystem::path device = "/dev/null";
  // Skipped where no /dev/null exists. Because the device is not a regular file, writeWholeFile
  // writes through it and it stays a character file.
  if (!std::filesystem::is_character_file(device)) GTEST_SKIP() << "no /dev/null device here";
  EXPECT_TRUE(writeWholeFile(device.string(), reinterpret_cast<const std::uint8_t*>(shorter.data()),
                             shorter.size()));
  EXPECT_TRUE(std::filesystem::is_character_file(device)) << "/dev/null was replaced by a file";
}

}  // namespace
}  // namespace qf
