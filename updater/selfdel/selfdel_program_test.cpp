// The version block of the QFU_selfdel.exe the Windows builds made, read back through our PE
// reader: the updater's version and the names the package's files are known by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/pe_version.h"

namespace qfu {
namespace {

// One Windows build: its preset name, which also names the test instance, and the path of the
// QFU_selfdel.exe it produced.
struct BuiltProgram {
  const char* build;
  const char* path;
};

// Lets gtest print the parameter as its path instead of the struct's raw bytes.
void PrintTo(const BuiltProgram& program, std::ostream* out) { *out << program.path; }

class BuiltSelfDeleteProgramTest : public ::testing::TestWithParam<BuiltProgram> {
 protected:
  // Reads the whole program into image_; a missing file skips the test unless
  // QF_REQUIRE_WINDOWS_BUILDS is exactly "1", when it fails instead.
  void SetUp() override {
    std::ifstream file(GetParam().path, std::ios::binary);
    if (!file) {
      const char* require = std::getenv("QF_REQUIRE_WINDOWS_BUILDS");
      if (require != nullptr && std::string_view(require) == "1") {
        // FAIL() returns from SetUp at once, so the skip below is not reached.
        FAIL() << GetParam().path << " is missing; build the " << GetParam().build << " preset";
      }
      GTEST_SKIP() << GetParam().path << " is missing; build the " << GetParam().build
                   << " preset to read its version block";
    }
    image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::string image_;
};

TEST_P(BuiltSelfDeleteProgramTest, VersionBlockCarriesTheUpdaterVersionAndItsNames) {
  const std::optional<Version> version = parseVersionText(QFU_VERSION_TEXT);
  ASSERT_TRUE(version);
  // The fixed file version must equal the parsed QFU_VERSION_TEXT, and each string value below
  // must equal its text exactly.
  EXPECT_EQ(fixedFileVersionOf(image_), *version);
  struct Value {
    const wchar_t* name;
    std::wstring text;
  } values[] = {
      {L"FileVersion", QFU_VERSION_TEXT},
      {L"ProductVersion", QFU_VERSION_TEXT},
      {L"FileDescription", L"Krell AutoUpdate self-update"},
      {L"OriginalFilename", L"QFU_selfdel.exe"},
  };
  for (const Value& value : values) {
    // Reads each value from the kVersionStringBlock block; the streamed name shows which value
    // differed.
    EXPECT_EQ(versionStringOf(image_, kVersionStringBlock, value.name), value.text)
        << "the value " << ::testing::PrintToString(std::wstring(value.name));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsBuilds, BuiltSelfDeleteProgramTest,
    ::testing::Values(BuiltProgram{"win32", QF_WIN32_BUILD_DIR "/updater/selfdel/QFU_selfdel.exe"},
                      BuiltProgram{"win64", QF_WIN64_BUILD_DIR "/updater/selfdel/QFU_selfdel.exe"}),
    [](const ::testing::TestParamInfo<BuiltProgram>& info) {
      // The instances are named after the builds, win32 and win64.
      return std::string(info.param.build);
    });

}  // namespace
}  // namespace qfu
