// Archives made by smpq, changed by our engine, and read back by StormLib, by smpq's listing
// and by us with every file intact: replacing, adding, deleting, encrypted files, a map header
// in front, compaction. Refusals and failed writes are in archive_safety_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "archive.h"
#include "format.h"
#include "test_support.h"

namespace qf::mpq {
namespace {

using testing::ArchiveFile;
using testing::Bytes;
using Contents = std::map<std::string, Bytes>;

// A map as smpq makes it: the script, an encrypted FIX_KEY file of many sectors, an encrypted
// file, a stored one, one with sector CRCs and FIX_KEY; with listfile and attributes. A
// single-unit file joins only without a map header: maps never hold one, and StormLib itself
// misreads the one smpq writes once a .w3x header is put in front.
std::vector<ArchiveFile> mapFiles(bool mapHeader) {
  std::vector<ArchiveFile> files = {
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), ""},
      {"scripts\\FvG.j", testing::corpusScript("Jaccouille_FvG.j"), "-E -F"},
      {"war3map.wts", testing::corpusScript("Primaggio_Heloram.j"), "-E"},
      {"units.txt", testing::corpusScript("Serenity09_Platformer.j"), "-C none"},
      {"tribute.j", testing::corpusScript("travisby_tribute.j"), "-S -E -F"},
  };
  if (!mapHeader)
    files.push_back({"single.j", testing::corpusScript("mars-arena_addon-gui.j"), "-U"});
  return files;
}

// Room for the adds: smpq sizes the hash table to the files it is given unless told more.
constexpr const char* kCreateOptions = "-M 1 -m 64";

Contents contentsOf(const std::vector<ArchiveFile>& files) {
  Contents contents;
  for (const ArchiveFile& file : files) contents[file.name] = file.content;
  return contents;
}

// Where the MPQ header starts: 0, or 512 behind a map header.
std::uint64_t headerOffset(const Bytes& archive) {
  for (std::size_t at = 0; at + 4 <= archive.size(); at += 512) {
    if (loadLittle32(archive.data() + at) == kHeaderSignature) return at;
  }
  return archive.size();
}

// StormLib reads every expected file with its content and finds none of the absent ones; its
// listing (from our listfile) names exactly the expected files. The archive has no holes: the
// header, the stored files and the two tables fill it from the MPQ header to the end.
void expectStormLibSees(const std::string& path, const Contents& expected,
                        const std::vector<std::string>& absent) {
  const testing::StormView view(path);
  ASSERT_TRUE(view.isOpen()) << "StormLib cannot open " << path;
  for (const auto& [name, content] : expected) {
    Bytes read;
    EXPECT_TRUE(view.read(name, read)) << "StormLib cannot read " << name;
    EXPECT_TRUE(read == content) << "StormLib reads other bytes for " << name;
  }
  for (const std::string& name : absent) EXPECT_FALSE(view.has(name)) << name;
  std::set<std::string> listed = view.listedNames();
  listed.erase("(listfile)");
  listed.erase("(attributes)");
  std::set<std::string> wanted;
  for (const auto& entry : expected) wanted.insert(entry.first);
  EXPECT_EQ(listed, wanted);

  const Bytes archive = testing::readDiskFile(path);
  const std::uint64_t offset = headerOffset(archive);
  ASSERT_LT(offset + kHeaderSizeV1, archive.size());
  const std::uint8_t* header = archive.data() + offset;
  const std::uint32_t hashTable = loadLittle32(header + 16);
  const std::uint32_t blockTable = loadLittle32(header + 20);
  const std::uint32_t hashEntries = loadLittle32(header + 24);
  const std::uint32_t blockEntries = loadLittle32(header + 28);
  EXPECT_EQ(hashTable, kHeaderSizeV1 + view.storedBytesOfListedFiles()) << "holes in the data";
  EXPECT_EQ(blockTable, hashTable + hashEntries * kTableEntrySize);
  EXPECT_EQ(offset + blockTable + blockEntries * kTableEntrySize, archive.size());
}

// smpq's own listing names the expected files, with '/' where the archive has '\\'.
void expectSmpqLists(const std::string& path, const Contents& expected,
                     const std::vector<std::string>& absent) {
  std::string output;
  ASSERT_EQ(testing::runSmpq("-l " + path, output), 0) << output;
  std::set<std::string> listed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find_last_of(' ');
    if (blank != std::string::npos) listed.insert(line.substr(blank + 1));
  }
  const auto shown = [](std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  };
  for (const auto& entry : expected) EXPECT_EQ(listed.count(shown(entry.first)), 1u) << entry.first;
  for (const std::string& name : absent) EXPECT_EQ(listed.count(shown(name)), 0u) << name;
}

void expectWeRead(const std::string& path, const Contents& expected) {
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  for (const auto& [name, content] : expected) {
    Bytes read;
    EXPECT_EQ(archive->readFile(name, read), Status::kOk) << name;
    EXPECT_TRUE(read == content) << "we read other bytes for " << name;
  }
}

struct UpdateCase {
  const char* label;
  // Changes the open archive and the expectation alike; `folder` is for disk files.
  std::function<void(Archive&, Contents&, std::vector<std::string>& absent,
                     const testing::ScratchFolder& folder)>
      change;
  bool mapHeader = false;
};

void PrintTo(const UpdateCase& updateCase, std::ostream* out) { *out << updateCase.label; }

const AddOptions kReplaceDeflate9{};

const UpdateCase kUpdateCases[] = {
    {"replace_script",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes script = testing::corpusScript("DracoL1ch_WC3Memory.j");
       ASSERT_EQ(archive.addFile("war3map.j", script, kReplaceDeflate9), Status::kOk);
       expected["war3map.j"] = script;
     }},
    {"add_in_a_folder",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes script = testing::corpusScript("Jaccouille_FvG_wurst.j");
       ASSERT_EQ(archive.addFile("Scripts\\Added.j", script, kReplaceDeflate9), Status::kOk);
       expected["Scripts\\Added.j"] = script;
     }},
    {"delete_encrypted_fix_key_file",
     [](Archive& archive, Contents& expected, std::vector<std::string>& absent,
        const testing::ScratchFolder&) {
       ASSERT_EQ(archive.deleteFile("scripts\\FvG.j"), Status::kOk);
       EXPECT_EQ(archive.deleteFile("scripts\\FvG.j"), Status::kNotFound);
       expected.erase("scripts\\FvG.j");
       absent.push_back("scripts\\FvG.j");
     }},
    // The first file goes, so every later one moves forward; FIX_KEY files get new keys.
    {"delete_first_then_compact",
     [](Archive& archive, Contents& expected, std::vector<std::string>& absent,
        const testing::ScratchFolder&) {
       ASSERT_EQ(archive.deleteFile("war3map.j"), Status::kOk);
       ASSERT_EQ(archive.compact(), Status::kOk);
       expected.erase("war3map.j");
       absent.push_back("war3map.j");
     }},
    {"encrypted_adds",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes secret = testing::corpusScript("Primaggio_Heloram.j");
       AddOptions encrypted;
       encrypted.encrypt = true;
       ASSERT_EQ(archive.addFile("secret.j", secret, encrypted), Status::kOk);
       encrypted.fixKey = true;
       ASSERT_EQ(archive.addFile("maps\\secret_fix.j", secret, encrypted), Status::kOk);
       encrypted.compress = false;
       ASSERT_EQ(archive.addFile("secret_stored.j", secret, encrypted), Status::kOk);
       expected["secret.j"] = expected["maps\\secret_fix.j"] = expected["secret_stored.j"] = secret;
     }},
    {"stored_and_empty_adds",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes script = testing::corpusScript("Serenity09_Platformer.j");
       AddOptions stored;
       stored.compress = false;
       ASSERT_EQ(archive.addFile("stored.j", script, stored), Status::kOk);
       ASSERT_EQ(archive.addFile("empty.txt", {}, kReplaceDeflate9), Status::kOk);
       expected["stored.j"] = script;
       expected["empty.txt"] = {};
     }},
    {"replace_twice_and_read_before_writing",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes first = testing::corpusScript("travisby_tribute.j");
       const Bytes second = testing::corpusScript("mars-arena_addon-gui.j");
       ASSERT_EQ(archive.addFile("war3map.j", first, kReplaceDeflate9), Status::kOk);
       Bytes read;
       ASSERT_EQ(archive.readFile("war3map.j", read), Status::kOk);
       EXPECT_TRUE(read == first);
       ASSERT_EQ(archive.addFile("war3map.j", second, kReplaceDeflate9), Status::kOk);
       ASSERT_EQ(archive.readFile("war3map.j", read), Status::kOk);
       EXPECT_TRUE(read == second);
       expected["war3map.j"] = second;
     }},
    {"delete_and_add_back",
     [](Archive& archive, Contents& expected, std::vector<std::string>&,
        const testing::ScratchFolder&) {
       const Bytes script = testing::corpusScript("Primaggio_Heloram.j");
       ASSERT_EQ(archive.deleteFile("tribute.j"), Status::kOk);
       ASSERT_EQ(archive.compact(), Status::kOk);
       EXPECT_FALSE(archive.contains("tribute.j"));
       ASSERT_EQ(archive.addFile("tribute.j", script, kReplaceDeflate9), Status::kOk);
       expected["tribute.j"] = script;
     }},
    // The translator's sequence: drop the attributes, put the result file in as the script
    // (replace, deflate level 9), compact, close.
    {"translator_run",
     [](Archive& archive, Contents& expected, std::vector<std::string>& absent,
        const testing::ScratchFolder& folder) {
       const Bytes result = testing::corpusScript("CYcitizen_riva.j");
       testing::writeDiskFile(folder / "optimized_war3map.j", result);
       Bytes script;
       ASSERT_EQ(archive.readFile("war3map.j", script), Status::kOk);
       ASSERT_EQ(archive.deleteFile("(attributes)"), Status::kOk);
       ASSERT_EQ(archive.addDiskFile(folder / "optimized_war3map.j", "war3map.j", kReplaceDeflate9),
                 Status::kOk);
       ASSERT_EQ(archive.compact(), Status::kOk);
       expected["war3map.j"] = result;
       absent.push_back("(attributes)");
     }},
};

std::vector<UpdateCase> withAndWithoutMapHeader() {
  std::vector<UpdateCase> cases;
  for (UpdateCase updateCase : kUpdateCases) {
    updateCase.mapHeader = false;
    cases.push_back(updateCase);
    updateCase.mapHeader = true;
    cases.push_back(updateCase);
  }
  return cases;
}

class UpdateSmpqArchive : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateSmpqArchive, StormLibReadsEveryFileAfterwards) {
  const UpdateCase& param = GetParam();
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = mapFiles(param.mapHeader);
  ASSERT_EQ(testing::buildWithSmpq(path, files, kCreateOptions), "");
  if (param.mapHeader) testing::prependMapHeader(path);
  const Bytes mapHeader = testing::readDiskFile(path);

  Contents expected = contentsOf(files);
  std::vector<std::string> absent;
  {
    std::unique_ptr<Archive> archive;
    ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
    ASSERT_NO_FATAL_FAILURE(param.change(*archive, expected, absent, folder));
    ASSERT_EQ(archive->close(), Status::kOk);
  }
  ASSERT_NO_FATAL_FAILURE(expectStormLibSees(path, expected, absent));
  ASSERT_NO_FATAL_FAILURE(expectSmpqLists(path, expected, absent));
  ASSERT_NO_FATAL_FAILURE(expectWeRead(path, expected));
  const Bytes archive = testing::readDiskFile(path);
  const std::size_t prefix = param.mapHeader ? 512 : 0;
  EXPECT_TRUE(std::equal(archive.begin(), archive.begin() + prefix, mapHeader.begin()))
      << "the map header must be kept";
  std::set<std::string> left = folder.fileNames();
  left.erase("optimized_war3map.j");
  EXPECT_EQ(left, std::set<std::string>{"map.w3x"}) << "no file may be left beside the archive";
}

std::string caseName(const ::testing::TestParamInfo<UpdateCase>& info) {
  return std::string(info.param.label) + (info.param.mapHeader ? "_behind_map_header" : "");
}

INSTANTIATE_TEST_SUITE_P(Changes, UpdateSmpqArchive, ::testing::ValuesIn(withAndWithoutMapHeader()),
                         caseName);

}  // namespace
}  // namespace qf::mpq
