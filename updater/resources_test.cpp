// The resources of the QFupdate.exe the Windows builds made, read back through our PE reader:
// the string table must hold exactly the core's texts (so the two copies cannot drift apart,
// and the Russian texts survived the resource compiler), and the version block the updater's
// version, which the update index compares with the offered one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/pe_version.h"
#include "updater/texts.h"

namespace qfu {
namespace {

struct BuiltUpdater {
  const char* build;
  const char* path;
};

void PrintTo(const BuiltUpdater& program, std::ostream* out) { *out << program.path; }

class BuiltUpdaterTest : public ::testing::TestWithParam<BuiltUpdater> {
 protected:
  void SetUp() override {
    std::ifstream file(GetParam().path, std::ios::binary);
    if (!file) {
      const char* require = std::getenv("QF_REQUIRE_WINDOWS_BUILDS");
      if (require != nullptr && std::string_view(require) == "1") {
        FAIL() << GetParam().path << " is missing; build the " << GetParam().build << " preset";
      }
      GTEST_SKIP() << GetParam().path << " is missing; build the " << GetParam().build
                   << " preset to read its resources";
    }
    image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::string image_;
};

TEST_P(BuiltUpdaterTest, StringTableHoldsExactlyTheTexts) {
  std::map<unsigned, std::wstring> expected;
  for (const TextEntry& entry : kTextTable) {
    expected[kEnglishOffset + entry.number] = entry.english;
    expected[kRussianOffset + entry.number] = entry.russian;
  }
  const std::map<unsigned, std::wstring> table = stringTableOf(image_);
  EXPECT_EQ(table.size(), expected.size());
  for (const auto& [id, text] : expected) {
    const auto found = table.find(id);
    ASSERT_NE(found, table.end()) << "no string " << id;
    EXPECT_TRUE(found->second == text) << "string " << id << " differs";
  }
}

TEST_P(BuiltUpdaterTest, VersionBlockCarriesTheUpdaterVersion) {
  const std::optional<Version> version = parseVersionText(QFU_VERSION_TEXT);
  ASSERT_TRUE(version);
  EXPECT_EQ(fixedFileVersionOf(image_), *version);
  EXPECT_EQ(versionStringOf(image_, kVersionStringBlock, L"FileVersion"), QFU_VERSION_TEXT);
  EXPECT_EQ(versionStringOf(image_, kVersionStringBlock, L"OriginalFilename"), L"QFupdate.exe");
}

INSTANTIATE_TEST_SUITE_P(
    WindowsBuilds, BuiltUpdaterTest,
    ::testing::Values(BuiltUpdater{"win32", QF_WIN32_BUILD_DIR "/updater/win32/QFupdate.exe"},
                      BuiltUpdater{"win64", QF_WIN64_BUILD_DIR "/updater/win32/QFupdate.exe"}),
    [](const ::testing::TestParamInfo<BuiltUpdater>& info) {
      return std::string(info.param.build);
    });

}  // namespace
}  // namespace qfu
