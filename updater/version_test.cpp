/*
 * Tests for the version rules in version.h: reading the binary update index and its last three
 * records, the field-by-field newer check, the two text forms, and reading a dotted version
 * string. Index bytes come from a helper that writes each number as four little-endian bytes, so
 * each test states its records as plain numbers. Table-driven cases run through one loop each,
 * labelled with SCOPED_TRACE or the case index so a failure names its row.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace qfu {
namespace {

// Each value becomes four bytes, lowest first: 0x01020304 gives 04 03 02 01, the layout the index
// parser reads.
std::string numbers(std::initializer_list<std::uint32_t> values) {
  std::string bytes;
  for (const std::uint32_t n : values) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(n >> shift & 0xFF);
  }
  return bytes;
}

TEST(ParseIndex, ShortFullAndLongIndexes) {
  const std::string full =
      numbers({1, 0, 0, 1, 1, 4, 1, 5, 1, 5, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 1, 2, 3});
  ASSERT_EQ(full.size(), kIndexSize);

  const OfferedVersions empty = parseIndex("");
  EXPECT_EQ(empty.updater, Version{});
  EXPECT_EQ(empty.manual, Version{});

  // 40 bytes: records 1 and 2 whole, record 3 its major and minor, nothing after.
  const OfferedVersions cut = parseIndex(full.substr(0, 40));
  EXPECT_EQ(cut.updater, (Version{1, 0, 0, 1}));
  EXPECT_EQ(cut.stable, (Version{1, 4, 1, 5}));
  EXPECT_EQ(cut.development, (Version{1, 5, 0, 0}));
  EXPECT_EQ(cut.lua, Version{});

  // A record cut inside a number keeps its first bytes.
  EXPECT_EQ(parseIndex(full.substr(0, 17) + std::string(1, '\x02')).stable,
            (Version{0x201, 0, 0, 0}));

  // An exact index and one with text after it give the same records, and parseInstalledParts
  // yields exactly the lua, library and manual that parseIndex reads.
  for (const std::string& bytes : {full, full + "trailing bytes are ignored"}) {
    const OfferedVersions offered = parseIndex(bytes);
    EXPECT_EQ(offered.lua, (Version{7, 0, 0, 0}));
    EXPECT_EQ(offered.library, (Version{8, 0, 0, 0}));
    EXPECT_EQ(offered.manual, (Version{9, 1, 2, 3}));
    const InstalledParts installed = parseInstalledParts(bytes);
    EXPECT_EQ(installed.lua, offered.lua);
    EXPECT_EQ(installed.library, offered.library);
    EXPECT_EQ(installed.manual, offered.manual);
  }
  // 48 bytes hold only records 1 to 3, so every installed part stays at zero.
  EXPECT_EQ(parseInstalledParts(full.substr(0, 48)).lua, Version{});
  // Numbers are unsigned and little-endian.
  EXPECT_EQ(parseIndex(numbers({0xFFFFFFFF, 0x01020304, 0, 0})).updater,
            (Version{0xFFFFFFFF, 0x01020304, 0, 0}));
}

// The rows cover a tie, a lower minor losing despite a higher build, a higher major beating large
// lower fields, and 0x80000000 ranking above 1, which holds only when fields are compared
// unsigned.
TEST(IsNewer, FieldByFieldFromMajor) {
  struct Case {
    Version offered, installed;
    bool newer;
  } cases[] = {
      {{1, 4, 1, 5}, {1, 4, 0, 9}, true},
      {{1, 4, 1, 5}, {1, 5, 0, 0}, false},
      {{1, 4, 1, 5}, {1, 4, 1, 5}, false},
      {{2, 0, 0, 0}, {1, 65535, 65535, 65535}, true},
      {{1, 0, 0, 1}, {1, 0, 0, 0}, true},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, false},
      {{0, 0, 0, 1}, {0, 0, 0, 0}, true},
      {{0x80000000u, 0, 0, 0}, {1, 0, 0, 0}, true},  // compared unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewer(c.offered, c.installed), c.newer)
        << FormatVersion(c.offered, VersionFormat::kDotted).size() << " case " << (&c - cases);
  }
}

// Two-digit padding never cuts a field: 100 prints as "100" and 345 as "345", so the archive form
// can grow past eight characters.
TEST(FormatVersion, BothFormsAtFullWidth) {
  struct Case {
    Version version;
    const wchar_t* archiveName;
    const wchar_t* dotted;
  } cases[] = {
      {{1, 4, 1, 5}, L"01040105", L"1.4.1.5"},
      {{100, 2, 0, 3}, L"100020003", L"100.2.0.3"},
      {{0, 0, 0, 0}, L"00000000", L"0.0.0.0"},
      {{12, 345, 6789, 10}, L"12345678910", L"12.345.6789.10"},
      // Printed as signed numbers, as the site names its archives.
      {{0xFFFFFFFF, 0x80000000u, 1, 1}, L"-1-21474836480101", L"-1.-2147483648.1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dotted);
    EXPECT_EQ(FormatVersion(c.version, VersionFormat::kArchiveName), c.archiveName);
    EXPECT_EQ(FormatVersion(c.version, VersionFormat::kDotted), c.dotted);
  }
}

// White space is accepted before a number but not before a dot, so "1 .4.1.5" fails at its second
// field; text after the fourth number is ignored.
TEST(ParseVersionText, FourNumbersRequired) {
  struct Case {
    const wchar_t* text;
    std::optional<Version> version;
  } cases[] = {
      {L"1.4.1.5", Version{1, 4, 1, 5}},
      {L" 1. 4.\t1. 5", Version{1, 4, 1, 5}},
      {L"1.4.1.5 beta", Version{1, 4, 1, 5}},
      {L"4294967295.0.0.0", Version{4294967295u, 0, 0, 0}},
      {L"1.4.1", std::nullopt},
      {L"1.4.1.", std::nullopt},
      {L"", std::nullopt},
      {L"a.b.c.d", std::nullopt},
      {L"1 .4.1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseVersionText(c.text), c.version);
  }
}

}  // namespace
}  // namespace qfu
