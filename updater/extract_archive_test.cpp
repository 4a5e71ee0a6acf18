#include "updater/extract_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "updater/zip_test_support.h"

namespace qfu {
namespace {

using zip_testing::FakeFile;
using zip_testing::FindSignatures;
using zip_testing::Get32;
using zip_testing::LinesOfText;
using zip_testing::MakeArchiveWithPython;
using zip_testing::MemoryExtractTarget;
using zip_testing::Put32;
using zip_testing::ReadBinaryFile;
using zip_testing::RunShell;
using zip_testing::ScratchFolder;
using zip_testing::WriteFiles;

const std::wstring kFolder = L"C:\\Package\\";

TEST(ExtractTargetPaths, KeepEveryNameInsideTheFolder) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;  // below kFolder; null when the entry is skipped
  };
  const Case cases[] = {
      {L"file.txt", L"file.txt"},
      {L"sub/file.txt", L"sub\\file.txt"},
      {L"sub/", L"sub"},
      {L"sub/deeper/", L"sub\\deeper"},
      {L".hidden", L".hidden"},
      {L"a..b", L"a..b"},
      {L"..a/b..", L"..a\\b.."},
      {L"with spaces.txt", L"with spaces.txt"},
      {L"caf\u00E9.txt", L"caf\u00E9.txt"},
      {L"", nullptr},
      {L"/", nullptr},
      {L"//", nullptr},
      {L"..", nullptr},
      {L"../", nullptr},
      {L"../escape.txt", nullptr},
      {L"sub/../../escape.txt", nullptr},
      {L"sub/..", nullptr},
      {L"./file.txt", nullptr},
      {L"sub/./file.txt", nullptr},
      {L"...", nullptr},
      {L"sub/. ./file.txt", nullptr},
      {L"/absolute.txt", nullptr},
      {L"\\rooted.txt", nullptr},
      {L"sub\\file.txt", nullptr},
      {L"sub\\..\\..\\escape.txt", nullptr},
      {L"C:file.txt", nullptr},
      {L"C:/file.txt", nullptr},
      {L"C:\\file.txt", nullptr},
      {L"file.txt:stream", nullptr},
      {L"a//b.txt", nullptr},
      {L"sub//", nullptr},
      {L"\\\\server\\share\\file.txt", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> path = EntryTargetPath(kFolder, c.name);
    const std::optional<std::wstring> expected =
        c.path == nullptr ? std::nullopt : std::optional<std::wstring>(kFolder + c.path);
    EXPECT_EQ(path, expected) << zip_testing::Narrow(c.name);
  }
  const std::wstring withZero(L"a\0b.txt", 7);
  EXPECT_EQ(EntryTargetPath(kFolder, withZero), std::nullopt);
}

class ExtractArchiveTest : public ::testing::Test {
 protected:
  // Unpacks `bytes` into kFolder of the target; nothing may happen outside it.
  void extract(const std::string& bytes, const EntryNameDecoder& names = LatinOneNames()) {
    MemoryZipSource source(bytes);
    ExtractArchive(source, kFolder, ArchiveKind::kManual, target, names);
    EXPECT_EQ(target.faults(), "");
  }
  std::string python(const std::string& body) {
    return MakeArchiveWithPython(scratch.path(), body);
  }

  // The files of the target below kFolder with their contents.
  std::map<std::wstring, std::string> contents() const {
    std::map<std::wstring, std::string> result;
    for (const auto& [path, file] : target.files) result[path.substr(kFolder.size())] = file.bytes;
    return result;
  }
  std::set<std::wstring> folders() const {
    std::set<std::wstring> result;
    for (const std::wstring& folder : target.folders) {
      if (folder.size() >= kFolder.size()) result.insert(folder.substr(kFolder.size()));
    }
    return result;
  }

  ScratchFolder scratch;
  MemoryExtractTarget target{kFolder};
};

TEST_F(ExtractArchiveTest, UnpacksATreeMadeByZip) {
  const std::string inner = LinesOfText(2000);
  WriteFiles(scratch.path(), {{"top.txt", "top\n"},
                              {"locked.txt", "locked\n"},
                              {"sub/inner.txt", inner},
                              {"sub/deeper/empty.txt", ""}});
  RunShell(
      "chmod 444 locked.txt && "
      "find . -exec touch -d '2001-02-03 04:05:06 UTC' {} + && "
      "zip -q -r made.zip top.txt locked.txt sub",
      scratch.path());
  extract(ReadBinaryFile(scratch / "made.zip"));

  const std::uint64_t stamp = FileTimeFromUnix(981173106);
  const EntryTimes times{stamp, stamp, stamp, TimeBase::kUniversal};
  const std::map<std::wstring, std::pair<std::string, std::uint32_t>> expected = {
      {L"top.txt", {"top\n", kAttributeNormal}},
      {L"locked.txt", {"locked\n", kAttributeNormal | kAttributeReadOnly}},
      {L"sub\\inner.txt", {inner, kAttributeNormal}},
      {L"sub\\deeper\\empty.txt", {"", kAttributeNormal}},
  };
  EXPECT_EQ(target.files.size(), expected.size());
  for (const auto& [name, file] : expected) {
    SCOPED_TRACE(zip_testing::Narrow(name));
    const auto found = target.files.find(kFolder + name);
    ASSERT_NE(found, target.files.end());
    EXPECT_EQ(found->second.bytes, file.first);
    EXPECT_EQ(found->second.attributes, file.second);
    EXPECT_EQ(found->second.times, times);
  }
  EXPECT_EQ(folders(), (std::set<std::wstring>{L"sub", L"sub\\deeper"}));
}

TEST_F(ExtractArchiveTest, ReplacesFilesOfTheSameNameEvenReadOnlyOnes) {
  target.addFile(kFolder + L"plain.txt", "old plain", kAttributeNormal);
  target.addFile(kFolder + L"locked.txt", "old locked", kAttributeReadOnly);
  target.addFile(kFolder + L"stays.txt", "untouched", kAttributeReadOnly | kAttributeHidden);
  extract(python(R"(
add('plain.txt', b'new plain')
add('locked.txt', b'new locked', mode=0o100444)
)"));
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"plain.txt", "new plain"},
                                                             {L"locked.txt", "new locked"},
                                                             {L"stays.txt", "untouched"}}));
  EXPECT_EQ(target.files[kFolder + L"plain.txt"].attributes, kAttributeNormal);
  EXPECT_EQ(target.files[kFolder + L"locked.txt"].attributes,
            kAttributeNormal | kAttributeReadOnly);
  EXPECT_EQ(target.files[kFolder + L"stays.txt"].attributes, kAttributeReadOnly | kAttributeHidden);
}

TEST_F(ExtractArchiveTest, MakesFoldersNamedOrImpliedByTheEntries) {
  extract(python(R"(
add('named/', mode=0o40755)
add('flagged', attr=0x10 | (0o600 << 16))
add('flagged/inside.txt', b'inside')
add('implied/deeper/file.txt', b'deep')
)"));
  EXPECT_EQ(folders(),
            (std::set<std::wstring>{L"named", L"flagged", L"implied", L"implied\\deeper"}));
  EXPECT_EQ(contents(),
            (std::map<std::wstring, std::string>{{L"flagged\\inside.txt", "inside"},
                                                 {L"implied\\deeper\\file.txt", "deep"}}));
}

TEST_F(ExtractArchiveTest, SkipsEntriesThatCannotTakeTheirPlace) {
  // A file where a folder is and a folder where a file is: neither replaces the other.
  extract(python(R"(
add('taken/', mode=0o40755)
add('taken', b'file over a folder')
add('file.txt', b'a file')
add('file.txt/', mode=0o40755)
add('file.txt/inner.txt', b'below a file')
add('after.txt', b'after')
)"));
  EXPECT_EQ(folders(), std::set<std::wstring>{L"taken"});
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"file.txt", "a file"},
                                                             {L"after.txt", "after"}}));
}

TEST_F(ExtractArchiveTest, SkipsNamesThatWouldLandOutsideTheFolder) {
  extract(python(R"(
for name in ['../escape.txt', '../../escape.txt', 'sub/../../escape.txt', '/absolute.txt',
             '\\rooted.txt', 'C:drive.txt', 'C:/drive.txt', 'sub\\back.txt',
             'sub\\..\\..\\escape.txt', 'a//b.txt', './dot.txt', 'file.txt:stream', '..', '...',
             '']:
    add(name, b'must not be written')
add('safe.txt', b'safe')
)"));
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"safe.txt", "safe"}}));
  EXPECT_EQ(folders(), std::set<std::wstring>{});
  for (const std::wstring& path : target.paths) {
    EXPECT_EQ(path.find(L".."), std::wstring::npos) << zip_testing::Narrow(path);
  }
}

// A decoder standing in for a double-byte ANSI code page: the pair 0x83 0x5C is one character
// (as in Shift JIS), although its second byte is a backslash on its own.
class DoubleByteNames final : public EntryNameDecoder {
 public:
  std::wstring decode(std::string_view bytes) const override {
    std::wstring name;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '\x83' && at + 1 < bytes.size() && bytes[at + 1] == '\x5C') {
        name += L'\u30BD';
        ++at;
      } else {
        name += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]));
      }
    }
    return name;
  }
};

TEST_F(ExtractArchiveTest, DecodesNamesBeforeCheckingThem) {
  std::string bytes = python(R"(
add('cafX.txt', b'latin')
add('YZ.txt', b'double byte')
)");
  // zipfile writes names as ASCII or UTF-8; put the raw bytes in afterwards.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"cafX.txt", "caf\xE9.txt"},
                                 {"YZ.txt", "\x83\x5C.txt"}}) {
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
      bytes.replace(at, from.size(), to);
    }
  }
  extract(bytes);
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"caf\u00E9.txt", "latin"}}));

  MemoryExtractTarget other(kFolder);
  MemoryZipSource source(bytes);
  ExtractArchive(source, kFolder, ArchiveKind::kManual, other, DoubleByteNames());
  EXPECT_EQ(other.filePaths(),
            (std::vector<std::wstring>{kFolder + L"caf\u00E9.txt", kFolder + L"\u30BD.txt"}));
}

// An archive of two files and a folder; the tests damage the second file. A temporary file
// left behind would show: no later file entry takes it over.
class ExtractDamagedEntryTest : public ExtractArchiveTest {
 protected:
  void SetUp() override {
    WriteFiles(scratch.path(), {{"second.txt", LinesOfText(3000)}});
    bytes = python(R"(
add('first.txt', b'first')
add('second.txt', read('second.txt'))
add('third/', mode=0o40755)
)");
    locals = FindSignatures(bytes, zip_testing::kLocalHeaderSignature);
    centrals = FindSignatures(bytes, zip_testing::kCentralRecordSignature);
    ASSERT_EQ(locals.size(), 3u);
    ASSERT_EQ(centrals.size(), 3u);
  }

  std::string bytes;
  std::vector<std::size_t> locals;
  std::vector<std::size_t> centrals;
};

TEST_F(ExtractDamagedEntryTest, AnEntryFailingItsCrcLeavesNothingAndReplacesNothing) {
  const std::uint32_t crc = Get32(bytes, centrals[1] + 16);
  Put32(bytes, centrals[1] + 16, crc ^ 0x01000000);
  Put32(bytes, locals[1] + 14, crc ^ 0x01000000);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> existing;  // attributes of a file second.txt already there
  };
  for (const Case& c : {Case{"no file there", std::nullopt}, Case{"a file", kAttributeNormal},
                        Case{"a read-only file", kAttributeReadOnly}}) {
    SCOPED_TRACE(c.what);
    target.files.clear();
    if (c.existing) target.addFile(kFolder + L"second.txt", "old", *c.existing);
    extract(bytes);
    std::map<std::wstring, std::string> expected = {{L"first.txt", "first"}};
    if (c.existing) {
      expected[L"second.txt"] = "old";
      EXPECT_EQ(target.files[kFolder + L"second.txt"].attributes, *c.existing);
    }
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(folders(), std::set<std::wstring>{L"third"});
  }
}

TEST_F(ExtractDamagedEntryTest, AFailedWriteLeavesNothingAndReplacesNothing) {
  target.addFile(kFolder + L"second.txt", "old", kAttributeNormal);
  target.spaceLeft = 20000;
  extract(bytes);
  EXPECT_EQ(contents(),
            (std::map<std::wstring, std::string>{{L"first.txt", "first"}, {L"second.txt", "old"}}));
  EXPECT_EQ(folders(), std::set<std::wstring>{L"third"});
}

TEST_F(ExtractDamagedEntryTest, ExtractionGoesOnWhileTheDirectoryCanBeRead) {
  struct Case {
    const char* what;
    std::size_t at;  // the byte spoilt
    std::set<std::wstring> folders;
  };
  const Case cases[] = {
      {"local header", locals[1], {L"third"}},
      {"deflated data", locals[1] + 30 + 10 + 100, {L"third"}},
      {"central record", centrals[1], {}},
  };
  const std::string original = bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target.files.clear();
    target.folders = {kFolder.substr(0, kFolder.size() - 1)};
    bytes = original;
    bytes[c.at] ^= 0x55;
    extract(bytes);
    EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"first.txt", "first"}}));
    EXPECT_EQ(folders(), c.folders);
  }
}

TEST_F(ExtractArchiveTest, LeavesEverythingAloneWhenTheArchiveDoesNotOpen) {
  extract(zip_testing::NoiseBytes(5000));
  EXPECT_EQ(target.paths, std::vector<std::wstring>{});
}

TEST(ZipArchiveExtractor, OpensTheArchiveThroughThePlatformAndUnpacksIt) {
  ScratchFolder scratch;
  const std::string bytes = MakeArchiveWithPython(scratch.path(), "add('inside.txt', b'inside')");
  MemoryExtractTarget target(kFolder);
  std::vector<std::wstring> opened;
  bool available = true;
  ZipArchiveExtractor extractor(
      [&](const std::wstring& path) -> std::unique_ptr<ZipSource> {
        opened.push_back(path);
        if (!available) return nullptr;
        return std::make_unique<MemoryZipSource>(bytes);
      },
      target, std::make_unique<LatinOneNames>());
  ArchiveExtractor& platform = extractor;

  available = false;
  EXPECT_FALSE(
      platform.extract(L"C:\\Package\\missing.zip", L"C:\\Package", ArchiveKind::kManual).unpacked);
  EXPECT_EQ(target.paths, std::vector<std::wstring>{});

  available = true;
  EXPECT_TRUE(
      platform.extract(L"C:\\Package\\lib.zip", L"C:\\Package", ArchiveKind::kManual).unpacked);
  EXPECT_EQ(opened,
            (std::vector<std::wstring>{L"C:\\Package\\missing.zip", L"C:\\Package\\lib.zip"}));
  EXPECT_EQ(target.filePaths(), std::vector<std::wstring>{kFolder + L"inside.txt"});
  EXPECT_EQ(target.files[kFolder + L"inside.txt"].bytes, "inside");
  EXPECT_EQ(target.faults(), "");
}

// Thousands of randomly damaged copies of a real archive through the same run as the fuzzing
// entry (zip_reader_fuzz.cpp): besides the sanitizers' checks, nothing may land outside the
// folder or stay open, and whatever is handed out or written must be one of the true contents.
TEST(ZipMutation, DamagedCopiesYieldTrueContentsOrNothing) {
  ScratchFolder scratch;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"small.txt", "small\n"},
      {"text.txt", LinesOfText(1200)},
      {"noise.bin", zip_testing::NoiseBytes(3000)},
      {"sub/empty.txt", ""},
  };
  WriteFiles(scratch.path(), files);
  RunShell("zip -q -r made.zip small.txt text.txt noise.bin sub", scratch.path());
  const std::string original = ReadBinaryFile(scratch / "made.zip");
  std::set<std::string> truths;
  for (const auto& [name, data] : files) truths.insert(data);

  std::mt19937 random(20240611);
  const auto below = [&random](std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
  };
  const std::uint32_t interesting[] = {
      0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, static_cast<std::uint32_t>(original.size())};
  const std::wstring exerciseRoot(zip_testing::ExerciseResult::kExerciseRoot);
  int extracted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = original;
    for (std::size_t edits = 1 + below(3); edits > 0 && !bytes.empty(); --edits) {
      const std::size_t at = below(bytes.size());
      switch (below(6)) {
        case 0:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
          break;
        case 1:
          bytes[at] = static_cast<char>(below(256));
          break;
        case 2:
          if (at + 4 <= bytes.size()) Put32(bytes, at, interesting[below(std::size(interesting))]);
          break;
        case 3:
          bytes.resize(at);
          break;
        case 4:
          bytes.insert(at, bytes.substr(below(bytes.size()), 1 + below(64)));
          break;
        default:
          bytes.erase(at, 1 + below(64));
          break;
      }
    }
    const auto result = zip_testing::ExerciseZipBytes(bytes);
    ASSERT_EQ(result->faults, "") << "round " << round;
    for (const zip_testing::ReadEntry& entry : result->entries) {
      ASSERT_EQ(truths.count(entry.data), 1u) << "round " << round << ", entry " << entry.name;
    }
    for (const auto& [path, file] : result->target.files) {
      ASSERT_NE(path, exerciseRoot + std::wstring(kUnpackingFileName)) << "round " << round;
      ASSERT_EQ(truths.count(file.bytes), 1u)
          << "round " << round << ", " << zip_testing::Narrow(path);
    }
    extracted += static_cast<int>(result->target.files.size());
  }
  // Most damage hits one place only, so most rounds still unpack something.
  EXPECT_GT(extracted, 3000);
}

}  // namespace
}  // namespace qfu
