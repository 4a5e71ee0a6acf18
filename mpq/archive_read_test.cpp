// Archives written by smpq (StormLib) in every shape maps use, read by our engine.
#include <gtest/gtest.h>

#include "archive.h"
#include "test_support.h"

namespace qf::mpq {
namespace {

using testing::ArchiveFile;
using testing::Bytes;

// One archive shape to read. The label names the test case, and mapHeader is always overwritten by
// withAndWithoutMapHeader, so the false default here never decides a case.
struct ReadCase {
  const char* label;
  const char* createOptions;  // smpq options when the archive is made
  const char* fileOptions;    // smpq options for every file appended
  bool mapHeader = false;     // 512 bytes of map header in front of the archive
};

// Adds a suffix so the two copies of each shape get distinct names: "encrypted" with a header
// becomes "encrypted_behind_map_header".
std::string caseName(const ::testing::TestParamInfo<ReadCase>& info) {
  return std::string(info.param.label) + (info.param.mapHeader ? "_behind_map_header" : "");
}

// Real scripts of several sizes: many sectors, a few, one short odd-length file (its last
// bytes fall outside the cipher's whole words) and an empty one.
std::vector<ArchiveFile> sampleFiles(const std::string& options) {
  const Bytes large = testing::corpusScript("Jaccouille_FvG.j");
  // Seven bytes is one whole 32-bit word plus three left over. The corpus script must hold at
  // least seven bytes, or begin() + 7 runs past its end.
  const Bytes shortText(large.begin(), large.begin() + 7);
  return {
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), options},
      {"scripts\\platformer.j", testing::corpusScript("Serenity09_Platformer.j"), options},
      {"FvG.j", large, options},
      {"short.txt", shortText, options},
      {"empty.txt", {}, options},
  };
}

// gtest calls this to print a failing parameter, so the label is shown instead of the struct's raw
// bytes.
void PrintTo(const ReadCase& readCase, std::ostream* out) { *out << readCase.label; }

class ReadSmpqArchive : public ::testing::TestWithParam<ReadCase> {};

// Reads every file whole, checks that a name never added is reported absent, then closes without
// changes and compares the bytes on disk.
TEST_P(ReadSmpqArchive, EveryFileDecodesToItsContent) {
  const ReadCase& param = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = sampleFiles(param.fileOptions);
  ASSERT_EQ(testing::buildWithSmpq(path, files, param.createOptions), "");
  if (param.mapHeader) testing::prependMapHeader(path);
  // Taken after the map header is prepended, so the check at the end also covers the 512 bytes in
  // front of the archive.
  const Bytes before = testing::readDiskFile(path);

  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  for (const ArchiveFile& file : files) {
    SCOPED_TRACE(file.name);
    Bytes content;
    ASSERT_EQ(archive->readFile(file.name, content), Status::kOk);
    EXPECT_EQ(content, file.content);
  }
  Bytes content;
  EXPECT_EQ(archive->readFile("war3map.wts", content), Status::kNotFound);
  EXPECT_FALSE(archive->contains("war3map.wts"));
  // Names are matched as the archive hashes them: any case, either slash.
  EXPECT_TRUE(archive->contains("SCRIPTS/Platformer.J"));

  ASSERT_EQ(archive->close(), Status::kOk);
  // A close with nothing changed must leave the file byte for byte as smpq wrote it, map header
  // included.
  EXPECT_EQ(testing::readDiskFile(path), before) << "an unchanged archive must not be rewritten";
}

// Reads each file into a buffer the caller owns, after asking the archive for its size, as the
// translator does.
TEST_P(ReadSmpqArchive, EveryFileDecodesIntoTheCallersMemory) {
  const ReadCase& param = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = sampleFiles(param.fileOptions);
  ASSERT_EQ(testing::buildWithSmpq(path, files, param.createOptions), "");
  if (param.mapHeader) testing::prependMapHeader(path);

  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  for (const ArchiveFile& file : files) {
    SCOPED_TRACE(file.name);
    std::uint32_t size = 0;
    ASSERT_EQ(archive->fileSize(file.name, size), Status::kOk);
    ASSERT_EQ(size, file.content.size());
    // One byte more than the file, which must stay as it was.
    Bytes content(size + 1, 0xA5);
    ASSERT_EQ(archive->readFileInto(file.name, content.data(), size), Status::kOk);
    EXPECT_EQ(content.back(), 0xA5);
    content.pop_back();
    EXPECT_EQ(content, file.content);
    // Skipped for the empty file: with size 0, size - 1 would wrap round to 0xFFFFFFFF and ask for
    // a buffer far too large rather than one too small.
    if (size > 0) {
      // A buffer one byte shorter than the stated size is refused outright, not filled in part.
      EXPECT_EQ(archive->readFileInto(file.name, content.data(), size - 1),
                Status::kInvalidArgument);
    }
  }
  std::uint32_t size = 0;
  std::uint8_t byte = 0;
  // A name that is absent is reported as not found, both when asking for its size and when reading
  // it into a buffer.
  EXPECT_EQ(archive->fileSize("war3map.wts", size), Status::kNotFound);
  EXPECT_EQ(archive->readFileInto("war3map.wts", &byte, 1), Status::kNotFound);
}

TEST_P(ReadSmpqArchive, ListfileNamesEveryFile) {
  const ReadCase& param = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = sampleFiles(param.fileOptions);
  ASSERT_EQ(testing::buildWithSmpq(path, files, param.createOptions), "");
  if (param.mapHeader) testing::prependMapHeader(path);

  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  // A set keeps the names found, so the count can only be 0 or 1. This checks that each file is
  // named at all, while extra entries such as the listfile itself are allowed.
  std::set<std::string> listed;
  for (const std::string& name : archive->listedNames()) listed.insert(name);
  for (const ArchiveFile& file : files) EXPECT_EQ(listed.count(file.name), 1u) << file.name;
}

// Ten shapes, each built with the same five sample files. Every file in an archive gets the same
// per-file options.
const ReadCase kReadCases[] = {
    {"deflate", "-M 1", ""},
    {"stored", "-M 1", "-C none"},
    {"encrypted", "-M 1", "-E"},
    {"encrypted_fix_key", "-M 1", "-E -F"},
    {"single_unit", "-M 1", "-U"},
    {"single_unit_stored", "-M 1", "-U -C none"},
    {"sector_crc", "-M 1", "-S"},
    {"sector_crc_encrypted_fix_key", "-M 1", "-S -E -F"},
    {"stored_encrypted_fix_key", "-M 1", "-C none -E -F"},
    {"format_2_header", "-M 2", ""},
};

// Each shape is pushed twice in a row, without and then with a map header, which gives twenty
// cases.
std::vector<ReadCase> withAndWithoutMapHeader() {
  std::vector<ReadCase> cases;
  for (ReadCase readCase : kReadCases) {
    readCase.mapHeader = false;
    cases.push_back(readCase);
    readCase.mapHeader = true;
    cases.push_back(readCase);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadSmpqArchive, ::testing::ValuesIn(withAndWithoutMapHeader()),
                         caseName);

// Without a listfile the names are unknown to the archive, yet every file is found by name.
TEST(ReadSmpqArchiveWithoutListfile, FilesAreFoundByName) {
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = sampleFiles("");
  // Every file is compressed, encrypted and FIX_KEY, and there is no listfile to recover their
  // names from.
  ASSERT_EQ(
      testing::buildWithoutListfile(path, files, kFileCompress | kFileEncrypted | kFileFixKey), "");

  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  EXPECT_FALSE(archive->contains("(listfile)"));
  // With no listfile there are no names to list, yet every read below succeeds because the lookup
  // hashes the name it is given.
  EXPECT_TRUE(archive->listedNames().empty());
  for (const ArchiveFile& file : files) {
    Bytes content;
    ASSERT_EQ(archive->readFile(file.name, content), Status::kOk) << file.name;
    EXPECT_EQ(content, file.content) << file.name;
  }
}

}  // namespace
}  // namespace qf::mpq
