#include "updater/settings.h"

#include <gtest/gtest.h>

#include "updater/installation.h"
#include "updater/test_support.h"

namespace qfu {
namespace {

TEST(ParseSettings, Lines) {
  struct Case {
    const char* file;
    Settings expected;
  } cases[] = {
      {"", {}},
      {"no equals sign\r\n=value\r\n", {}},
      {"branch=development\r\nlang=ru\r\nupdtesh=1\r\n",
       {{L"branch", L"development"}, {L"lang", L"ru"}, {L"updtesh", L"1"}}},
      // The first line with a key wins.
      {"branch=development\r\nbranch=stable\r\n", {{L"branch", L"development"}}},
      // Keys are case-sensitive.
      {"BRANCH=development\r\n", {{L"BRANCH", L"development"}}},
      // White space goes wherever it stands, inside keys and values too.
      {" bra nch \t= devel opment \r\n", {{L"branch", L"development"}}},
      // Only the first "=" splits; a line ending in LF alone, and no final line break.
      {"a=b=c\nlang=en", {{L"a", L"b=c"}, {L"lang", L"en"}}},
      {"key=\r\n", {{L"key", L""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(parseSettings(c.file), c.expected);
  }
}

TEST(WriteSettings, ThreeKeysInKeyOrderWithCrLf) {
  testing::FakeFileSystem files;
  const Settings settings{{L"updtesh", L"0"}, {L"lang", L"ru"}, {L"branch", L"stable"}};
  EXPECT_TRUE(WriteSettings(files, settings, L"C:\\k\\update.ini"));
  EXPECT_EQ(files.files.at(L"C:\\k\\update.ini"), "branch=stable\r\nlang=ru\r\nupdtesh=0\r\n");
  EXPECT_EQ(ReadSettings(files, L"C:\\k\\update.ini"), settings);
  files.locked.insert(L"C:\\k\\update.ini");
  EXPECT_FALSE(WriteSettings(files, settings, L"C:\\k\\update.ini"));
  EXPECT_TRUE(ReadSettings(files, L"C:\\missing.ini").empty());
}

TEST(ReadInstallation, SiteAndSignersWithDefaults) {
  // Thumbprints are kept in lower case, so that they compare as the trust check prints them.
  const std::wstring thumbprint =
      L"0123456789abcdefabcdef0123456789abcdef0123456789abcdef0123456789";
  const std::wstring successor(64, L'b');
  using Signers = std::vector<std::wstring>;
  struct Case {
    const char* file;  // nullptr: no file
    std::wstring site;
    Signers signers;
  } cases[] = {
      {nullptr, kDefaultSite, {}},
      {"site=https://example.test/krell/\r\n", L"https://example.test/krell/", {}},
      {"site=http://127.0.0.1:8080/site\r\n", L"http://127.0.0.1:8080/site/", {}},
      {"site=file:///Z:/sites/krell/\r\n", L"file:///Z:/sites/krell/", {}},
      // Not a URL the downloader speaks: the default stays.
      {"site=\\\\server\\share\\\r\n", kDefaultSite, {}},
      {"site=ftp://example.test/\r\n", kDefaultSite, {}},
      {"signer=0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789\r\n",
       kDefaultSite,
       {thumbprint}},
      {"signer=0123\r\n", kDefaultSite, {}},
      {"signer=0123456789abcdefABCDEF0123456789abcdef0123456789abcdef012345678g\r\n",
       kDefaultSite,
       {}},
      // A certificate and its successor, in the order given; a broken item and a repeat drop out.
      {"signer=0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789, bbbbbbbbbbbbbbbb"
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb,12,"
       "0123456789ABCDEFabcdef0123456789abcdef0123456789abcdef0123456789\r\n",
       kDefaultSite,
       {thumbprint, successor}},
      {"signer=,\r\n", kDefaultSite, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    testing::FakeFileSystem files;
    if (c.file) files.files[L"C:\\k\\installation.ini"] = c.file;
    const Installation installation = readInstallation(files, L"C:\\k\\");
    EXPECT_EQ(installation.site, c.site);
    EXPECT_EQ(installation.signers, c.signers);
  }
  EXPECT_EQ(std::wstring(kDefaultSite).rfind(L"https://", 0), 0u);
}

}  // namespace
}  // namespace qfu
