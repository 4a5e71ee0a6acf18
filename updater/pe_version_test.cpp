// Tests of the PE version reader: round trips through the image writer of pe_test_support in
// both formats, images cut off at every length and damaged field by field (under the
// sanitizers, every image is read from a buffer of exactly its size), the reader over a package
// folder, and the programs the Windows builds make.
#include "updater/pe_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <vector>

#include "updater/pe_test_support.h"
#include "updater/test_support.h"

namespace qfu {
namespace {

using testing::buildPeWithVersion;
using testing::dottedVersionText;
using testing::get16;
using testing::get32;
using testing::PeFormat;
using testing::PeImageContents;
using testing::put16;
using testing::put32;

// Every round-trip and damage test runs once per layout, so the header offsets that differ between
// PE32 and PE32+ are both exercised: the data directories start 96 bytes into the optional header
// in one and 112 in the other.
constexpr PeFormat kFormats[] = {PeFormat::kPe32, PeFormat::kPe32Plus};

// The label goes only into SCOPED_TRACE messages, so a failure names the layout that produced it.
const char* formatName(PeFormat format) { return format == PeFormat::kPe32 ? "PE32" : "PE32+"; }

// A copy of `bytes` in a heap buffer of exactly their size, so that AddressSanitizer reports a
// read of even one byte past them (a std::string may hold spare capacity after its bytes).
class ExactCopy {
 public:
  // make_unique<char[]> value-initializes the buffer before the copy. An empty input gives a
  // zero-length allocation, which the prefix test uses for an image cut to nothing.
  explicit ExactCopy(std::string_view bytes)
      : bytes_(std::make_unique<char[]>(bytes.size())), size_(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), bytes_.get());
  }
  // The view points into bytes_, so it is valid only while this object lives; each test keeps its
  // ExactCopy alive for every call that reads through the view.
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Where the ASCII text `text` lies in `image` as UTF-16; npos when it does not.
std::size_t findUtf16(const std::string& image, std::wstring_view text) {
  // Each character is narrowed to its low byte and followed by a zero byte, which matches
  // little-endian UTF-16 only for ASCII text. Callers subtract 6 from the result to reach a
  // version node's header (wLength, wValueLength, wType), or 2 to reach a string-table length.
  std::string units;
  for (const wchar_t c : text) {
    units.push_back(static_cast<char>(c));
    units.push_back('\0');
  }
  // find returns the first match in the whole file, so a text that also appeared earlier in the
  // image would give a wrong landmark.
  return image.find(units);
}

// The image that the damage tests start from: a version resource with one string block, and a
// string table, so that each kind of damage shows what it takes away and what it leaves.
constexpr Version kSampleVersion{1, 4, 1, 5};
constexpr std::wstring_view kSampleBlock = L"040904E4";
constexpr std::wstring_view kSampleValueName = L"LibVersion";
constexpr std::wstring_view kSampleValue = L"2.0.0.17";

// The damage and prefix tests rely on this layout: LuaVersion comes before the sample value in the
// one block, so reading the sample value walks past a sibling.
PeImageContents sampleContents(PeFormat format) {
  PeImageContents contents;
  contents.format = format;
  contents.fileVersion = kSampleVersion;
  contents.stringBlocks = {{std::wstring(kSampleBlock),
                            {{L"LuaVersion", L"5.1.4.0"},
                             {std::wstring(kSampleValueName), std::wstring(kSampleValue)}}}};
  // IDs 1, 101 and 201 fall in blocks 1, 7 and 13 (id / 16 + 1), so stringTableOf must walk three
  // entries of the RT_STRING directory. The Cyrillic text checks that non-ASCII units come back
  // unchanged.
  contents.stringTable = {{1, L"one"}, {101, L"Checking for updates"}, {201, L"Проверка"}};
  return contents;
}

TEST(FixedFileVersionOfTest, ReadsTheFourNumbersInBothFormats) {
  // Distinct halves in every number catch a swapped word or byte.
  const Version versions[] = {
      {1, 4, 1, 5}, {0, 0, 0, 0}, {0x0102, 0x0304, 0x0506, 0x0708}, {65535, 65534, 65533, 65532}};
  for (const PeFormat format : kFormats) {
    for (const Version& version : versions) {
      SCOPED_TRACE(::testing::Message() << formatName(format) << " " << dottedVersionText(version));
      PeImageContents contents;
      contents.format = format;
      contents.fileVersion = version;
      const ExactCopy image(buildPeWithVersion(contents));
      EXPECT_EQ(dottedVersionText(fixedFileVersionOf(image.view())), dottedVersionText(version));
    }
  }
}

TEST(VersionStringOfTest, FindsTheValueInTheNamedBlock) {
  PeImageContents contents;
  contents.fileVersion = Version{1, 0, 0, 0};
  // Characters past U+FFFF travel as surrogate pairs; an unpaired surrogate is kept as it is.
  const std::wstring wide = std::wstring(L"Zeichen \u00E4 \U0001F600 ") + wchar_t{0xD800} + L"!";
  contents.stringBlocks = {
      {L"040704B0", {{L"LuaVersion", L"9.9.9.9"}}},
      {L"040904E4",
       {{L"LuaVersion", L"5.1.4.0"},
        {L"LibVersion", L"2.0.0.17"},
        {L"ManVersion", L"1.2.3"},
        {L"Empty", L""},
        {L"Wide", wide}}},
  };
  struct Lookup {
    std::wstring_view block;
    std::wstring_view name;
    std::optional<std::wstring> expected;
  };
  // The earlier block 040704B0 also holds LuaVersion, so the first lookup passes only if
  // childNamed compares the block name rather than taking the first block it meets.
  const Lookup lookups[] = {
      {L"040904E4", L"LuaVersion", L"5.1.4.0"},  // not the earlier block's value
      {L"040704B0", L"LuaVersion", L"9.9.9.9"},
      {L"040904E4", L"LibVersion", L"2.0.0.17"},  // past a sibling
      {L"040904e4", L"libversion", L"2.0.0.17"},  // names compare without ASCII case
      {L"040904E4", L"ManVersion", L"1.2.3"},     // texts are texts, whatever they hold
      {L"040904E4", L"Empty", L""},
      {L"040904E4", L"Wide", wide},
      {L"040904E4", L"Lua", std::nullopt},  // a prefix of a name is another name
      {L"040904E4", L"LuaVersion2", std::nullopt},
      {L"040904E4", L"Translation", std::nullopt},  // lives under VarFileInfo
      {L"041904E4", L"LuaVersion", std::nullopt},
      {L"StringFileInfo", L"LuaVersion", std::nullopt},
      {L"", L"", std::nullopt},
  };
  for (const PeFormat format : kFormats) {
    contents.format = format;
    // One image per layout serves every lookup, since versionStringOf only reads its bytes.
    const ExactCopy image(buildPeWithVersion(contents));
    for (const Lookup& lookup : lookups) {
      SCOPED_TRACE(::testing::Message()
                   << formatName(format) << " \\StringFileInfo\\" << std::wstring(lookup.block)
                   << "\\" << std::wstring(lookup.name));
      EXPECT_EQ(versionStringOf(image.view(), lookup.block, lookup.name), lookup.expected);
    }
  }
}

TEST(VersionStringOfTest, NothingWithoutStringFileInfo) {
  PeImageContents contents;
  contents.fileVersion = Version{1, 2, 3, 4};
  // The contents carry a fixed version but no string blocks, so the root is read while the search
  // for StringFileInfo among its children finds nothing.
  const ExactCopy image(buildPeWithVersion(contents));
  EXPECT_EQ(dottedVersionText(fixedFileVersionOf(image.view())), L"1.2.3.4");
  EXPECT_EQ(versionStringOf(image.view(), L"040904E4", L"FileVersion"), std::nullopt);
}

TEST(StringTableOfTest, ReadsEveryNonEmptyEntryInBothFormats) {
  PeImageContents contents;
  // With no version resource, the version calls below fail at typeDirectory, while the RT_STRING
  // entry is still found.
  contents.fileVersion = std::nullopt;  // a string table alone
  // IDs 0 and 15 are slots 0 and 15 of block 1, and 16 is slot 0 of block 2. 0xFFFEF is slot 15 of
  // block 0xFFFF (0xFFFEF / 16 = 0xFFFE, plus 1), the highest block number that stringTableOf
  // accepts.
  contents.stringTable = {
      {0, L"first of block 1"},
      {15, L"last of block 1"},
      {16, L"first of block 2"},
      {50, L""},  // an empty slot is no entry
      {101, L"Checking for updates..."},
      {201, L"Проверка обновлений..."},
      {300, L"\U0001F600 beyond the basic plane"},
      {0xFFFEF, L"the last id there is"},
  };
  std::map<unsigned, std::wstring> expected = contents.stringTable;
  // A zero-length slot is read past without making an entry, so id 50 is not expected back.
  expected.erase(50);
  for (const PeFormat format : kFormats) {
    SCOPED_TRACE(formatName(format));
    contents.format = format;
    const ExactCopy image(buildPeWithVersion(contents));
    EXPECT_EQ(stringTableOf(image.view()), expected);
    EXPECT_EQ(dottedVersionText(fixedFileVersionOf(image.view())), L"0.0.0.0");
    EXPECT_EQ(versionStringOf(image.view(), L"040904E4", L"FileVersion"), std::nullopt);
  }
}

TEST(StringTableOfTest, NothingWithoutStringResources) {
  // An image without string resources and an empty input both give an empty map, not an error.
  const ExactCopy image(buildPeWithVersion(PeImageContents{}));
  EXPECT_TRUE(stringTableOf(image.view()).empty());
  EXPECT_TRUE(stringTableOf({}).empty());
}

TEST(StringTableOfTest, KeepsTheEntriesBeforeDamageInABlock) {
  PeImageContents contents;
  contents.fileVersion = std::nullopt;
  contents.stringTable = {{1, L"one"}, {2, L"two"}, {3, L"three"}, {17, L"seventeen"}};
  std::string image = buildPeWithVersion(contents);
  // Block 1's data is the first data of the section; its slot 2 ("two") claims more units
  // than the block holds.
  const std::size_t slotTwo = findUtf16(image, L"two") - 2;
  ASSERT_EQ(get16(image, slotTwo), 3);
  // 0xFFFF units would need 131070 bytes, more than the block holds, so slice fails and the loop
  // breaks after "one". Slot 0 has length 0 and makes no entry. Block 2 (ids 16 to 31) is read on
  // its own, so 17 is kept.
  put16(image, slotTwo, 0xFFFF);
  const ExactCopy damaged(image);
  const std::map<unsigned, std::wstring> expected = {{1, L"one"}, {17, L"seventeen"}};
  EXPECT_EQ(stringTableOf(damaged.view()), expected);
}

TEST(PeImageTest, EveryPrefixReadsWholeOrNotAtAll) {
  for (const PeFormat format : kFormats) {
    SCOPED_TRACE(formatName(format));
    const PeImageContents contents = sampleContents(format);
    const std::string image = buildPeWithVersion(contents);
    // The version data is the file's last data, so a prefix holds it whole or not at all;
    // the string table's data lies before it.
    const std::size_t versionStart = findUtf16(image, L"VS_VERSION_INFO") - 6;
    const std::size_t versionEnd = versionStart + get16(image, versionStart);
    // The bytes after versionEnd give prefix lengths where the version data is whole but the file
    // is still cut short; those lengths must read fully.
    ASSERT_LT(versionEnd, image.size());
    for (std::size_t length = 0; length <= image.size(); ++length) {
      SCOPED_TRACE(::testing::Message() << "first " << length << " bytes");
      const ExactCopy prefix(std::string_view(image).substr(0, length));
      // checkLandmarks shows the data entry's size equals wLength, so slice succeeds exactly when
      // the prefix reaches versionEnd.
      const bool whole = length >= versionEnd;
      EXPECT_EQ(dottedVersionText(fixedFileVersionOf(prefix.view())),
                dottedVersionText(whole ? kSampleVersion : Version{}));
      EXPECT_EQ(versionStringOf(prefix.view(), kSampleBlock, kSampleValueName),
                whole ? std::optional<std::wstring>(kSampleValue) : std::nullopt);
      const std::map<unsigned, std::wstring> table = stringTableOf(prefix.view());
      // The string table's data lies before versionStart, so it is whole from there on. Shorter
      // prefixes may lose blocks, but whatever comes back must be a subset of the true entries,
      // never a wrong text.
      if (length >= versionStart) {
        EXPECT_EQ(table, contents.stringTable);
      } else {
        EXPECT_TRUE(std::includes(contents.stringTable.begin(), contents.stringTable.end(),
                                  table.begin(), table.end()));
      }
    }
  }
}

// File offsets of the fields that the damage cases change, found the way a reader finds them
// and checked by the test before use.
struct Landmarks {
  std::size_t fileHeader;
  std::size_t optionalHeader;
  std::size_t dataDirectories;
  std::size_t resourceSectionHeader;  // the second section header
  std::size_t resourceRoot;           // the resource tree starts the section
  std::size_t versionTypeEntry;       // the root's second entry: RT_STRING sorts first
  std::size_t versionTypeDirectory;
  std::size_t versionNameDirectory;
  std::size_t versionDataEntry;
  std::size_t versionBlock;  // VS_VERSIONINFO
  std::size_t fixedFileInfo;
  std::size_t stringFileInfo;
  std::size_t luaValue;  // the String node before the sample value
  std::size_t sampleValue;
  std::size_t sampleValueText;

  // A tree offset (relative to the root) of a file offset in the resource section.
  std::uint32_t inTree(std::size_t offset) const {
    // Resource directory offsets count from the root, so a file offset becomes a tree offset by
    // subtracting the root's file offset. This holds because the tree starts its section, which
    // checkLandmarks confirms.
    return static_cast<std::uint32_t>(offset - resourceRoot);
  }
};

Landmarks findLandmarks(const std::string& image) {
  Landmarks at{};
  // e_lfanew, at 0x3C, gives the file offset of the 4-byte PE signature; the file header follows
  // it.
  at.fileHeader = get32(image, 0x3C) + 4;
  // The COFF file header is 20 bytes long, so the optional header starts right after it.
  at.optionalHeader = at.fileHeader + 20;
  // 0x20B marks PE32+, whose optional header puts the data directories at 112 bytes rather than
  // 96.
  at.dataDirectories = at.optionalHeader + (get16(image, at.optionalHeader) == 0x20B ? 112 : 96);
  // SizeOfOptionalHeader, at fileHeader + 16, leads to the section table; the extra 40 skips the
  // first 40-byte section header to reach the second.
  at.resourceSectionHeader = at.optionalHeader + get16(image, at.fileHeader + 16) + 40;
  // PointerToRawData, at offset 20 of a section header, is the file offset where the section's
  // bytes are stored, and so where the tree's root is.
  at.resourceRoot = get32(image, at.resourceSectionHeader + 20);
  // After the root's 16-byte header, the first entry is RT_STRING (6), which sorts before
  // RT_VERSION (16); the extra 8 lands on the second entry.
  at.versionTypeEntry = at.resourceRoot + 16 + 8;
  // The mask clears the high bit that marks a directory target. The +20 used next reads the first
  // entry's target: 16 bytes of header plus its 4-byte name.
  at.versionTypeDirectory = at.resourceRoot + (get32(image, at.versionTypeEntry + 4) & 0x7FFFFFFF);
  at.versionNameDirectory =
      at.resourceRoot + (get32(image, at.versionTypeDirectory + 20) & 0x7FFFFFFF);
  // A language entry's target has no high bit, so the offset stands as it is and points at the
  // data entry (RVA, size).
  at.versionDataEntry = at.resourceRoot + get32(image, at.versionNameDirectory + 20);
  at.versionBlock = findUtf16(image, L"VS_VERSION_INFO") - 6;
  // A 6-byte header plus 15 key units and their zero (32 bytes) ends at 38, which aligns up to 40,
  // where VS_FIXEDFILEINFO begins.
  at.fixedFileInfo = at.versionBlock + 40;
  at.stringFileInfo = findUtf16(image, L"StringFileInfo") - 6;
  at.luaValue = findUtf16(image, L"LuaVersion") - 6;
  at.sampleValue = findUtf16(image, kSampleValueName) - 6;
  at.sampleValueText = findUtf16(image, kSampleValue);
  return at;
}

void checkLandmarks(const std::string& image, const Landmarks& at) {
  // If any of these checks fail, the landmarks are not where the damages below expect them, and
  // the test stops rather than damaging the wrong bytes.
  ASSERT_EQ(get32(image, at.fileHeader - 4), 0x00004550u);
  // Directory 2 is 8 bytes per entry, so its RVA lies 16 bytes in. It equals the section's
  // VirtualAddress (offset 12), so the tree begins at the section's start, as inTree assumes.
  ASSERT_EQ(get32(image, at.dataDirectories + 16), get32(image, at.resourceSectionHeader + 12));
  ASSERT_EQ(get32(image, at.versionTypeEntry), 16u);
  ASSERT_EQ(get32(image, at.versionTypeDirectory + 16), 1u);      // name 1
  ASSERT_EQ(get32(image, at.versionNameDirectory + 16), 0x409u);  // its language
  // The data size equals wLength, so the data-size damages below are measured against the node's
  // own length.
  ASSERT_EQ(get32(image, at.versionDataEntry + 4), get16(image, at.versionBlock));
  ASSERT_EQ(get32(image, at.fixedFileInfo), 0xFEEF04BDu);
  // These orderings let a damaged earlier node hide the later ones, which the survive flags below
  // depend on.
  ASSERT_LT(at.versionBlock, at.stringFileInfo);
  ASSERT_LT(at.stringFileInfo, at.luaValue);
  ASSERT_LT(at.luaValue, at.sampleValue);
  ASSERT_LT(at.sampleValue, at.sampleValueText);
  // Room for a data size one byte past the version data within the section's stored bytes.
  ASSERT_LT(at.versionBlock + get16(image, at.versionBlock),
            at.resourceRoot + get32(image, at.resourceSectionHeader + 16));
}

// The three results are expected separately because the string table's path shares only the
// headers and the root with the version data. Damage beyond the root's RT_VERSION entry leaves the
// table intact.
struct Damage {
  const char* what;
  std::function<void(std::string& image, const Landmarks& at)> apply;
  bool fixedVersionSurvives;
  bool valueSurvives;
  bool stringTableSurvives;
};

const Damage kDamages[] = {
    // The headers: without them nothing is found.
    {"DOS signature", [](std::string& image, const Landmarks&) { put16(image, 0, 0x4D5A); }, false,
     false, false},
    {"e_lfanew at the end",
     [](std::string& image, const Landmarks&) {
       // With e_lfanew equal to the image size, the signature read starts at the end and fails.
       put32(image, 0x3C, static_cast<std::uint32_t>(image.size()));
     },
     false, false, false},
    {"e_lfanew near 4 GiB",
     [](std::string& image, const Landmarks&) { put32(image, 0x3C, 0xFFFFFFFE); }, false, false,
     false},
    {"PE signature",
     [](std::string& image, const Landmarks& at) { put32(image, at.fileHeader - 4, 0x00014550); },
     false, false, false},
    {"optional header magic",
     [](std::string& image, const Landmarks& at) { put16(image, at.optionalHeader, 0x107); }, false,
     false, false},
    {"optional header ends before the resource directory",
     [](std::string& image, const Landmarks& at) {
       // SizeOfOptionalHeader is set so the optional header ends just where directory 2's entry
       // begins, leaving that entry outside the header.
       put16(image, at.fileHeader + 16,
             static_cast<std::uint16_t>(at.dataDirectories + 16 - at.optionalHeader));
     },
     false, false, false},
    {"two data directories",
     [](std::string& image, const Landmarks& at) { put32(image, at.dataDirectories - 4, 2); },
     false, false, false},
    {"section count past the end",
     [](std::string& image, const Landmarks& at) { put16(image, at.fileHeader + 2, 0xFFFF); },
     false, false, false},
    {"section table past the end",
     [](std::string& image, const Landmarks& at) { put16(image, at.fileHeader + 16, 0xFFFF); },
     false, false, false},
    {"no resource directory",
     [](std::string& image, const Landmarks& at) { put32(image, at.dataDirectories + 16, 0); },
     false, false, false},
    {"resource RVA outside every section",
     [](std::string& image, const Landmarks& at) {
       // An RVA that no section covers.
       put32(image, at.dataDirectories + 16, 0x7FFF0000);
     },
     false, false, false},
    {"resource RVA past the section's stored bytes",
     [](std::string& image, const Landmarks& at) {
       // VirtualAddress plus SizeOfRawData is the first RVA past the section's stored bytes.
       put32(image, at.dataDirectories + 16,
             get32(image, at.resourceSectionHeader + 12) +
                 get32(image, at.resourceSectionHeader + 16));
     },
     false, false, false},
    {"resource section stored past the end",
     [](std::string& image, const Landmarks& at) {
       // A file offset this large puts the section's stored bytes beyond the end of the image.
       put32(image, at.resourceSectionHeader + 20, 0xFFFFFE00);
     },
     false, false, false},
    {"resource section stores nothing",
     [](std::string& image, const Landmarks& at) {
       // SizeOfRawData of zero leaves no stored bytes to hold the tree.
       put32(image, at.resourceSectionHeader + 16, 0);
     },
     false, false, false},
    {"root with 65535 numbered entries",
     [](std::string& image, const Landmarks& at) { put16(image, at.resourceRoot + 14, 0xFFFF); },
     false, false, false},
    {"root with 65535 named entries",
     [](std::string& image, const Landmarks& at) { put16(image, at.resourceRoot + 12, 0xFFFF); },
     false, false, false},

    // The way to the version data; the string table has its own.
    {"RT_VERSION entry leads back to the root",
     [](std::string& image, const Landmarks& at) {
       // 0x80000000 is a directory at tree offset 0, the root itself. Read at fixed depth,
       // RT_STRING's name directory then stands in for the name level, and a directory turns up
       // where the language's data entry must be, so the walk ends instead of looping.
       put32(image, at.versionTypeEntry + 4, 0x80000000);
     },
     false, false, true},
    {"RT_VERSION directory leads to itself",
     [](std::string& image, const Landmarks& at) {
       // The name level becomes this same directory again, so the language level's first target is
       // still a directory and is refused as a data entry.
       put32(image, at.versionTypeDirectory + 20, 0x80000000 | at.inTree(at.versionTypeDirectory));
     },
     false, false, true},
    {"name directory leads to itself",
     [](std::string& image, const Landmarks& at) {
       // The language level's first target keeps its high bit, so firstLanguageData refuses it.
       put32(image, at.versionNameDirectory + 20, 0x80000000 | at.inTree(at.versionNameDirectory));
     },
     false, false, true},
    {"RT_VERSION entry leads to data",
     [](std::string& image, const Landmarks& at) {
       // Without the high bit, typeDirectory skips the entry, so no RT_VERSION directory is found.
       put32(image, at.versionTypeEntry + 4, at.inTree(at.versionDataEntry));
     },
     false, false, true},
    {"RT_VERSION directory with 65535 entries",
     [](std::string& image, const Landmarks& at) {
       // 65535 entries would need 524280 bytes after the header, past the tree.
       put16(image, at.versionTypeDirectory + 14, 0xFFFF);
     },
     false, false, true},
    {"subdirectory past the section",
     [](std::string& image, const Landmarks& at) {
       // 0xFFFFFFF0 has the high bit set; the offset left after clearing it, 0x7FFFFFF0, lies past
       // the tree.
       put32(image, at.versionTypeEntry + 4, 0xFFFFFFF0);
     },
     false, false, true},
    {"data entry past the section",
     [](std::string& image, const Landmarks& at) {
       // Without the high bit this is taken as a data entry, whose fields lie past the tree.
       put32(image, at.versionNameDirectory + 20, 0x7FFFFFF0);
     },
     false, false, true},
    {"data RVA outside every section",
     [](std::string& image, const Landmarks& at) { put32(image, at.versionDataEntry, 0x7FFF0000); },
     false, false, true},
    {"data size past the section",
     [](std::string& image, const Landmarks& at) {
       put32(image, at.versionDataEntry + 4, 0x10000);
     },
     false, false, true},
    {"data size near 4 GiB",
     [](std::string& image, const Landmarks& at) {
       // fits compares in 64 bits, so a size near 4 GiB fails the bounds check instead of
       // wrapping.
       put32(image, at.versionDataEntry + 4, 0xFFFFFFFF);
     },
     false, false, true},
    {"data size one short of wLength",
     [](std::string& image, const Landmarks& at) {
       // One byte short, the root's start plus wLength passes the data's end, and nodeAt refuses
       // the root.
       put32(image, at.versionDataEntry + 4, get16(image, at.versionBlock) - 1u);
     },
     false, false, true},
    {"data size odd, one past wLength",
     [](std::string& image, const Landmarks& at) {
       // checkLandmarks showed this extra byte is still stored. Nodes need only end within the
       // data, so all three results survive.
       put32(image, at.versionDataEntry + 4, get16(image, at.versionBlock) + 1u);
     },
     true, true, true},

    // VS_VERSIONINFO itself.
    {"wLength past the data",
     [](std::string& image, const Landmarks& at) {
       // wLength now reaches 4 bytes past the data's size, so nodeAt refuses the root.
       put16(image, at.versionBlock, static_cast<std::uint16_t>(get16(image, at.versionBlock) + 4));
     },
     false, false, true},
    {"wLength zero",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock, 0); }, false,
     false, true},
    {"wLength odd, ending in the key",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock, 7); }, false,
     false, true},
    {"wLength ending before the key's zero",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock, 6 + 30); }, false,
     false, true},
    {"key", [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock + 6, 'W'); },
     false, false, true},
    {"fixed file info signature",
     [](std::string& image, const Landmarks& at) { put32(image, at.fixedFileInfo, 0xFEEF04BC); },
     false, true, true},
    {"wValueLength short of the fixed file info",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock + 2, 51); }, false,
     true, true},
    {"wValueLength zero, children read from the fixed file info",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock + 2, 0); }, false,
     false, true},
    {"wValueLength past the block",
     [](std::string& image, const Landmarks& at) { put16(image, at.versionBlock + 2, 0xFFFF); },
     false, false, true},
    {"StringFileInfo longer than its parent",
     [](std::string& image, const Landmarks& at) {
       // The child starts after its parent does, so with the parent's full length it ends past the
       // parent's end.
       put16(image, at.stringFileInfo, get16(image, at.versionBlock));
     },
     true, false, true},
    {"StringFileInfo wLength zero",
     [](std::string& image, const Landmarks& at) { put16(image, at.stringFileInfo, 0); }, true,
     false, true},
    {"sibling before the value longer than its parent",
     [](std::string& image, const Landmarks& at) { put16(image, at.luaValue, 0xFFFF); }, true,
     false, true},
    {"value without its terminating zero",
     [](std::string& image, const Landmarks& at) {
       // The new wLength ends the node right after the text's units, leaving out its zero, so
       // terminatedText finds no terminator within the node.
       put16(image, at.sampleValue,
             static_cast<std::uint16_t>(at.sampleValueText - at.sampleValue +
                                        2 * kSampleValue.size()));
     },
     true, false, true},
};

TEST(PeImageTest, DamageLosesWhatItReaches) {
  for (const PeFormat format : kFormats) {
    const PeImageContents contents = sampleContents(format);
    const std::string image = buildPeWithVersion(contents);
    const Landmarks at = findLandmarks(image);
    ASSERT_NO_FATAL_FAILURE(checkLandmarks(image, at)) << formatName(format);
    for (const Damage& damage : kDamages) {
      SCOPED_TRACE(::testing::Message() << formatName(format) << ", damaged: " << damage.what);
      std::string damaged = image;
      damage.apply(damaged, at);
      // A damage that wrote the value already present would pass without testing anything; this
      // catches it.
      ASSERT_NE(damaged, image);
      const ExactCopy bytes(damaged);
      EXPECT_EQ(dottedVersionText(fixedFileVersionOf(bytes.view())),
                dottedVersionText(damage.fixedVersionSurvives ? kSampleVersion : Version{}));
      EXPECT_EQ(versionStringOf(bytes.view(), kSampleBlock, kSampleValueName),
                damage.valueSurvives ? std::optional<std::wstring>(kSampleValue) : std::nullopt);
      const std::map<unsigned, std::wstring> noStrings;
      // Damage in the shared headers or root loses the whole table, so the map is either complete
      // or empty, never partial here.
      EXPECT_EQ(stringTableOf(bytes.view()),
                damage.stringTableSurvives ? contents.stringTable : noStrings);
    }
  }
}

// Any single byte set to 0 or 0xFF yields the true results or none: never numbers or text read
// from the wrong place. Only the bytes of the numbers and of the text themselves may change
// what is read.
TEST(PeImageTest, NoSingleByteLeadsToWrongResults) {
  for (const PeFormat format : kFormats) {
    const std::string image = buildPeWithVersion(sampleContents(format));
    const Landmarks at = findLandmarks(image);
    ASSERT_NO_FATAL_FAILURE(checkLandmarks(image, at)) << formatName(format);
    // dwFileVersionMS and dwFileVersionLS lie 8 and 12 bytes into VS_FIXEDFILEINFO; together they
    // make these 8 bytes.
    const std::size_t numbersBegin = at.fixedFileInfo + 8;  // dwFileVersionMS, dwFileVersionLS
    const std::size_t numbersEnd = numbersBegin + 8;
    const std::size_t textBegin = at.sampleValueText;
    // Eight units plus their zero make 18 bytes, so the terminator counts as part of the text.
    const std::size_t textEnd = textBegin + 2 * (kSampleValue.size() + 1);
    for (std::size_t offset = 0; offset < image.size(); ++offset) {
      for (const char value : {'\0', '\xFF'}) {
        SCOPED_TRACE(::testing::Message() << formatName(format) << ", byte " << offset << " set to "
                                          << (value == 0 ? "0" : "0xFF"));
        std::string changed = image;
        changed[offset] = value;
        const ExactCopy bytes(changed);
        const std::wstring version = dottedVersionText(fixedFileVersionOf(bytes.view()));
        // Bytes inside the numbers may change the version that is read; every other byte may only
        // keep the true version or lose it.
        if (offset < numbersBegin || offset >= numbersEnd) {
          EXPECT_TRUE(version == dottedVersionText(kSampleVersion) || version == L"0.0.0.0")
              << std::string(version.begin(), version.end());
        }
        const std::optional<std::wstring> text =
            versionStringOf(bytes.view(), kSampleBlock, kSampleValueName);
        if (offset < textBegin || offset >= textEnd) {
          EXPECT_TRUE(!text || *text == kSampleValue);
        }
      }
    }
  }
}

// A package folder whose reads record the limit they were given.
class RecordingFiles : public testing::FakeFileSystem {
 public:
  // Each read records its limit in order and then passes on, so the test can count calls and check
  // every limit.
  std::optional<std::string> read(const std::wstring& path, std::size_t limit) override {
    limits.push_back(limit);
    return FakeFileSystem::read(path, limit);
  }
  std::vector<std::size_t> limits;
};

constexpr wchar_t kLegacyVersionFile[] = L"C:\\Package\\krcv.dll";
constexpr wchar_t kProgramFile[] = L"C:\\Package\\Quillforge.exe";

TEST(PeVersionReaderTest, ReadsVersionsFromTheFiles) {
  RecordingFiles files;
  PeImageContents legacy =
      testing::legacyVersionFileContents({5, 1, 4, 0}, {2, 0, 0, 17}, {1, 0, 3, 2});
  // Values the reader must parse or refuse, and one in a block it does not read.
  legacy.stringBlocks[0].values.push_back({L"Spaced", L" 7. 8. 9. 10"});
  legacy.stringBlocks[0].values.push_back({L"ThreeNumbers", L"1.2.3"});
  legacy.stringBlocks[0].values.push_back({L"Empty", L""});
  // This block holds a value, but versionString reads only kVersionStringBlock, so the value must
  // not be found.
  legacy.stringBlocks.push_back({L"040904B0", {{L"OtherBlock", L"3.3.3.3"}}});
  files.files[kLegacyVersionFile] = buildPeWithVersion(legacy);
  PeImageContents program;
  program.format = PeFormat::kPe32Plus;
  program.fileVersion = Version{1, 4, 1, 5};
  files.files[kProgramFile] = buildPeWithVersion(program);
  PeVersionReader reader(files);

  struct Case {
    std::wstring_view name;
    std::optional<std::wstring> expected;  // dotted
  };
  const Case cases[] = {
      {L"LuaVersion", L"5.1.4.0"},   {L"LibVersion", L"2.0.0.17"},    {L"ManVersion", L"1.0.3.2"},
      {L"Spaced", L"7.8.9.10"},      {L"ThreeNumbers", std::nullopt}, {L"Empty", std::nullopt},
      {L"OtherBlock", std::nullopt}, {L"Missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    // versionString returns nullopt both when the value is missing and when parseVersionText
    // refuses its text, as ThreeNumbers and Empty expect.
    const std::optional<Version> version = reader.versionString(kLegacyVersionFile, c.name);
    EXPECT_EQ(version ? std::optional(dottedVersionText(*version)) : std::nullopt, c.expected);
  }
  EXPECT_EQ(dottedVersionText(reader.fileVersion(kProgramFile)), L"1.4.1.5");
  EXPECT_EQ(reader.versionString(kProgramFile, L"LuaVersion"), std::nullopt);

  EXPECT_EQ(kVersionFileReadLimit, std::size_t{64} * 1024 * 1024);
  // One read for each versionString case plus the two calls on the program file, every one with
  // the same limit.
  EXPECT_EQ(files.limits, std::vector<std::size_t>(std::size(cases) + 2, kVersionFileReadLimit));
}

TEST(PeVersionReaderTest, MissingOrForeignFilesHaveNoVersion) {
  RecordingFiles files;
  // The text begins like a DOS header but holds no PE headers, so both calls must fail.
  files.files[L"C:\\Package\\readme.txt"] = "MZ, but only as text";
  PeVersionReader reader(files);
  // krcv.dll is never put into files, so the read itself fails.
  for (const std::wstring path : {L"C:\\Package\\krcv.dll", L"C:\\Package\\readme.txt"}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_EQ(dottedVersionText(reader.fileVersion(path)), L"0.0.0.0");
    EXPECT_EQ(reader.versionString(path, L"LuaVersion"), std::nullopt);
  }
}

// --- The programs the Windows builds make ---

struct BuiltProgram {
  const char* build;
  const char* path;
  std::uint16_t optionalHeaderMagic;  // PE32 or PE32+: the two builds cover both layouts
};

// GoogleTest prints a parameter through PrintTo, so failure messages show the program's path.
void PrintTo(const BuiltProgram& program, std::ostream* out) { *out << program.path; }

// The version of the top CMakeLists.txt's project(), the one source of the program version.
std::wstring projectVersionText() {
  std::ifstream file(QF_SOURCE_DIR "/CMakeLists.txt");
  std::stringstream text;
  text << file.rdbuf();
  const std::string contents = text.str();
  std::smatch match;
  if (!std::regex_search(contents, match,
                         std::regex(R"(project\s*\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+\.\d+))"))) {
    return L"";
  }
  const std::string version = match[1];
  return std::wstring(version.begin(), version.end());
}

class BuiltProgramTest : public ::testing::TestWithParam<BuiltProgram> {};

TEST_P(BuiltProgramTest, CarriesTheProjectVersion) {
  const BuiltProgram& program = GetParam();
  std::ifstream file(program.path, std::ios::binary);
  if (!file) {
    // A missing build skips the test, unless QF_REQUIRE_WINDOWS_BUILDS is exactly "1", in which
    // case it fails.
    const char* require = std::getenv("QF_REQUIRE_WINDOWS_BUILDS");
    if (require != nullptr && std::string_view(require) == "1") {
      FAIL() << program.path << " is missing; build the " << program.build << " preset";
    }
    GTEST_SKIP() << program.path << " is missing; build the " << program.build
                 << " preset to read its version";
  }
  const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::wstring version = projectVersionText();
  ASSERT_FALSE(version.empty()) << "no project(... VERSION a.b.c.d) in CMakeLists.txt";

  // The optional header's magic lies after the 4-byte signature and the 20-byte file header, so at
  // e_lfanew + 24.
  EXPECT_EQ(get16(image, get32(image, 0x3C) + 24), program.optionalHeaderMagic);
  const ExactCopy bytes(image);
  EXPECT_EQ(dottedVersionText(fixedFileVersionOf(bytes.view())), version);
  EXPECT_EQ(versionStringOf(bytes.view(), L"040904B0", L"FileVersion"), version);
  EXPECT_EQ(versionStringOf(bytes.view(), L"040904B0", L"ProductVersion"), version);
  EXPECT_EQ(versionStringOf(bytes.view(), L"040904B0", L"OriginalFilename"), L"Quillforge.exe");
  // The built programs carry their string values under block 040904B0 only, so the other block
  // name must find nothing.
  EXPECT_EQ(versionStringOf(bytes.view(), L"040904E4", L"FileVersion"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsBuilds, BuiltProgramTest,
    ::testing::Values(
        BuiltProgram{"win32", QF_WIN32_BUILD_DIR "/translator/driver/win32/Quillforge.exe", 0x10B},
        BuiltProgram{"win64", QF_WIN64_BUILD_DIR "/translator/driver/win32/Quillforge.exe", 0x20B}),
    [](const ::testing::TestParamInfo<BuiltProgram>& info) {
      // The build name becomes the test's name suffix, so the two instances read as win32 and
      // win64.
      return std::string(info.param.build);
    });

}  // namespace
}  // namespace qfu
