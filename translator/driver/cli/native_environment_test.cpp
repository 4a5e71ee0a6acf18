// The native tool's file access: only a file on disk is read. A folder, a device or a pipe is
// refused at once, without waiting for a writer and without reading from it, whether it is the
// script file, an included file or an INPUT about to be searched for an archive's header.

#include "driver/cli/native_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/cli/engine_archive.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

class NativeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qf_native_files_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "script.j", std::ios::binary) << kScript;
    std::ofstream(folder_ / "empty.j", std::ios::binary).flush();
    ASSERT_EQ(mkfifo((folder_ / "pipe.j").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static constexpr char kScript[] = "globals\r\nendglobals\r\n";
  fs::path folder_;
};

TEST_F(NativeFiles, OnlyAFileOnDiskIsRead) {
  struct Case {
    const char* what;
    std::string path;
    IncludeRead include;
    ScriptReadResult script;
    bool otherThanAFile;
    std::string contents;  // when read
  };
  const Case cases[] = {
      {"a file", folder_ / "script.j", IncludeRead::kDone, ScriptReadResult::kDone, false, kScript},
      {"an empty file", folder_ / "empty.j", IncludeRead::kDone, ScriptReadResult::kDone, false,
       ""},
      {"nothing", folder_ / "none.j", IncludeRead::kNotFound, ScriptReadResult::kCannotRead, false,
       ""},
      {"a folder", folder_, IncludeRead::kNotAFile, ScriptReadResult::kNotAFile, true, ""},
      {"a pipe nobody writes to", folder_ / "pipe.j", IncludeRead::kNotAFile,
       ScriptReadResult::kNotAFile, true, ""},
      {"a device that never ends", "/dev/zero", IncludeRead::kNotAFile, ScriptReadResult::kNotAFile,
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(namesOtherThanAFile(c.path), c.otherThanAFile);
    EXPECT_FALSE(looksLikeArchive(c.path));

    FileIncludeReader reader;
    std::vector<std::uint8_t> contents{'o', 'l', 'd'};
    EXPECT_EQ(reader.readFile(c.path, contents), c.include);
    if (c.include == IncludeRead::kDone) {
      EXPECT_EQ(std::string(contents.begin(), contents.end()), c.contents);
    }

    WorkingBuffer buffer;
    std::uint32_t size = 0;
    EXPECT_EQ(readScriptIntoBuffer(c.path, buffer, size), c.script);
    if (c.script == ScriptReadResult::kDone) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), c.contents);
    }
  }
}

}  // namespace
}  // namespace qf
