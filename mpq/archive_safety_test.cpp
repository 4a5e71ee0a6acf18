// What must not happen to a map: writing into a read-only or locked archive, a half-written
// archive after a failure, a leftover file beside it, or files that can no longer be read
// because they moved without their names being known.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive.h"
#include "format.h"
#include "test_support.h"

namespace qf::mpq {
namespace {

using testing::ArchiveFile;
using testing::Bytes;

std::vector<ArchiveFile> smallMap() {
  return {
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), ""},
      {"scripts\\tribute.j", testing::corpusScript("travisby_tribute.j"), "-E -F"},
  };
}

class ArchiveOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::buildWithSmpq(path_, files_), "");
    clean_ = testing::readDiskFile(path_);
  }
  void expectUntouched() {
    EXPECT_TRUE(testing::readDiskFile(path_) == clean_) << "the archive changed";
    EXPECT_EQ(folder_.fileNames(), std::set<std::string>{"map.w3x"}) << "files left beside it";
  }

  testing::ScratchFolder folder_;
  const std::string path_ = folder_ / "map.w3x";
  const std::vector<ArchiveFile> files_ = smallMap();
  Bytes clean_;
};

TEST_F(ArchiveOnDisk, ThingsThatAreNotArchivesDoNotOpen) {
  const std::string script = folder_ / "war3map.j";
  testing::writeDiskFile(script, testing::corpusScript("GoblinLab_Alchemist.j"));
  struct OpenCase {
    const char* label;
    std::string path;
    Status expected;
  };
  const OpenCase cases[] = {
      {"missing file", folder_ / "missing.w3x", Status::kNotFound},
      {"empty path", "", Status::kNotFound},
      {"a folder", folder_.path(), Status::kNotFound},
      {"a script", script, Status::kNotAnArchive},
  };
  for (const OpenCase& c : cases) {
    std::unique_ptr<Archive> archive;
    EXPECT_EQ(Archive::openForUpdate(c.path, archive), c.expected) << c.label;
    EXPECT_EQ(archive, nullptr) << c.label;
  }
}

TEST_F(ArchiveOnDisk, ReadOnlyArchiveIsRefusedAndLeftAlone) {
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  std::unique_ptr<Archive> archive;
  EXPECT_EQ(Archive::openForUpdate(path_, archive), Status::kAccessDenied);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  expectUntouched();
}

TEST_F(ArchiveOnDisk, LockedArchiveIsRefusedAndLeftAlone) {
  const int holder = open(path_.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  std::unique_ptr<Archive> archive;
  EXPECT_EQ(Archive::openForUpdate(path_, archive), Status::kAccessDenied);
  close(holder);

  // Our own open holds the lock too: a second writer is refused while the first is busy.
  std::unique_ptr<Archive> first;
  ASSERT_EQ(Archive::openForUpdate(path_, first), Status::kOk);
  std::unique_ptr<Archive> second;
  EXPECT_EQ(Archive::openForUpdate(path_, second), Status::kAccessDenied);
  ASSERT_EQ(first->close(), Status::kOk);
  EXPECT_EQ(Archive::openForUpdate(path_, second), Status::kOk);
  expectUntouched();
}

TEST_F(ArchiveOnDisk, RefusedCallsChangeNothing) {
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path_, archive), Status::kOk);
  const Bytes script = testing::corpusScript("Serenity09_Platformer.j");
  AddOptions keep;
  keep.replace = false;
  EXPECT_EQ(archive->addFile("war3map.j", script, keep), Status::kAlreadyExists);
  EXPECT_EQ(archive->addFile("", script, AddOptions{}), Status::kInvalidArgument);
  AddOptions fixKeyOnly;
  fixKeyOnly.fixKey = true;
  EXPECT_EQ(archive->addFile("x.j", script, fixKeyOnly), Status::kInvalidArgument);
  AddOptions badLevel;
  badLevel.level = 0;
  EXPECT_EQ(archive->addFile("x.j", script, badLevel), Status::kInvalidArgument);
  EXPECT_EQ(archive->addDiskFile(folder_ / "missing.j", "x.j", AddOptions{}), Status::kNotFound);
  EXPECT_EQ(archive->deleteFile("missing.j"), Status::kNotFound);
  ASSERT_EQ(archive->close(), Status::kOk);
  expectUntouched();

  // A closed archive refuses everything.
  Bytes content;
  EXPECT_EQ(archive->readFile("war3map.j", content), Status::kInvalidArgument);
  EXPECT_EQ(archive->deleteFile("war3map.j"), Status::kInvalidArgument);
  EXPECT_EQ(archive->addFile("x.j", script, AddOptions{}), Status::kInvalidArgument);
  EXPECT_EQ(archive->compact(), Status::kInvalidArgument);
  EXPECT_EQ(archive->close(), Status::kInvalidArgument);
  expectUntouched();
}

// The platform file system with one step made to fail, once.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Step { kCreate, kAppend, kFlush, kReplace };
  FaultyFileSystem(Step step, int appendToFail) : step_(step), appendToFail_(appendToFail) {}
  bool triggered() const { return triggered_; }

  Status openForUpdate(const std::string& path, std::unique_ptr<DiskFile>& file) override {
    return real().openForUpdate(path, file);
  }
  Status createBeside(const std::string& neighbour, std::unique_ptr<DiskFile>& file,
                      std::string& createdPath) override {
    if (fails(Step::kCreate)) return Status::kIoError;
    std::unique_ptr<DiskFile> inner;
    const Status status = real().createBeside(neighbour, inner, createdPath);
    if (status == Status::kOk) file = std::make_unique<FaultyFile>(*this, std::move(inner));
    return status;
  }
  Status replace(const std::string& from, const std::string& to) override {
    if (fails(Step::kReplace)) return Status::kIoError;
    return real().replace(from, to);
  }
  void remove(const std::string& path) override { real().remove(path); }
  Status readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    return real().readWhole(path, bytes);
  }

 private:
  class FaultyFile final : public DiskFile {
   public:
    FaultyFile(FaultyFileSystem& owner, std::unique_ptr<DiskFile> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    std::uint64_t size() const override { return inner_->size(); }
    bool readAt(std::uint64_t position, void* destination, std::size_t length) override {
      return inner_->readAt(position, destination, length);
    }
    bool append(const void* source, std::size_t length) override {
      if (owner_.step_ == Step::kAppend && ++owner_.appends_ == owner_.appendToFail_ &&
          owner_.fails(Step::kAppend)) {
        // Half of it reaches the disk, as when the disk fills up.
        inner_->append(source, length / 2);
        return false;
      }
      return inner_->append(source, length);
    }
    bool flush() override { return !owner_.fails(Step::kFlush) && inner_->flush(); }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<DiskFile> inner_;
  };

  static FileSystem& real() { return platformFileSystem(); }
  bool fails(Step step) {
    if (step != step_ || triggered_) return false;
    triggered_ = true;
    return true;
  }

  Step step_;
  int appendToFail_;
  int appends_ = 0;
  bool triggered_ = false;
};

// For every step of writing the archive anew: when it fails, the old archive is untouched and
// nothing is left beside it; the change is kept, and the next attempt writes it.
TEST_F(ArchiveOnDisk, FailureAtAnyStepOfWritingLeavesTheOldArchive) {
  using Step = FaultyFileSystem::Step;
  const Bytes replacement = testing::corpusScript("DracoL1ch_WC3Memory.j");
  struct Attempt {
    Step step;
    int append;
  };
  std::vector<Attempt> attempts = {{Step::kCreate, 0}, {Step::kFlush, 0}, {Step::kReplace, 0}};
  for (int append = 1; append <= 12; ++append) attempts.push_back({Step::kAppend, append});

  int appendFailures = 0;
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE("step " + std::to_string(static_cast<int>(attempt.step)) + " append " +
                 std::to_string(attempt.append));
    testing::writeDiskFile(path_, clean_);
    FaultyFileSystem fileSystem(attempt.step, attempt.append);
    std::unique_ptr<Archive> archive;
    ASSERT_EQ(Archive::openForUpdate(path_, archive, fileSystem), Status::kOk);
    ASSERT_EQ(archive->addFile("war3map.j", replacement, AddOptions{}), Status::kOk);
    const Status compacted = archive->compact();
    if (!fileSystem.triggered()) {
      // Fewer appends than this attempt counts: the write simply succeeded.
      EXPECT_EQ(attempt.step, Step::kAppend);
      EXPECT_EQ(compacted, Status::kOk);
      break;
    }
    if (attempt.step == Step::kAppend) ++appendFailures;
    EXPECT_EQ(compacted, Status::kIoError);
    expectUntouched();

    ASSERT_EQ(archive->close(), Status::kOk);
    const testing::StormView view(path_);
    Bytes content;
    EXPECT_TRUE(view.read("war3map.j", content) && content == replacement);
    EXPECT_TRUE(view.read("scripts\\tribute.j", content) && content == files_[1].content);
  }
  // At least the header, each of the four surviving files and the two tables are appends.
  EXPECT_GE(appendFailures, 7);
}

// Names come from the listfile; without one, a moved FIX_KEY file's key is recovered from its
// encrypted sector offset table, so the file stays readable at its new position.
// The bytes in front of the archive are copied as they are. A stray header signature among them
// whose hash table lies just outside the old file would fit the new, larger one and be read in
// place of the archive: the write is refused and the map stays as it was.
TEST_F(ArchiveOnDisk, StrayHeaderInFrontThatTheGrownFileWouldFitRefusesTheWrite) {
  Bytes map(512, 0);
  const auto fileSize = static_cast<std::uint32_t>(map.size() + clean_.size());
  storeLittle32(map.data(), kHeaderSignature);
  storeLittle32(map.data() + 4, kHeaderSizeV1);
  storeLittle16(map.data() + 14, 3);         // sector size shift
  storeLittle32(map.data() + 16, fileSize);  // hash table: right behind the end of the file
  storeLittle32(map.data() + 20, fileSize);  // block table: empty, there
  storeLittle32(map.data() + 24, 1);         // hash table entries
  map.insert(map.end(), clean_.begin(), clean_.end());
  testing::writeDiskFile(path_, map);
  clean_ = map;

  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path_, archive), Status::kOk);
  Bytes script;
  ASSERT_EQ(archive->readFile("war3map.j", script), Status::kOk) << "the archive behind it";
  AddOptions stored;
  stored.compress = false;  // the script grows by far more than the stray table's 16 bytes
  ASSERT_EQ(archive->addFile("war3map.j", script, stored), Status::kOk);
  EXPECT_EQ(archive->compact(), Status::kUnsupported);
  EXPECT_EQ(archive->close(), Status::kUnsupported);
  expectUntouched();
}

TEST(ArchiveWithoutListfile, FixKeyFilesOfUnknownNameSurviveCompaction) {
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = {
      {"first.j", testing::corpusScript("Primaggio_Heloram.j"), ""},
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), ""},
      {"scripts\\tribute.j", testing::corpusScript("travisby_tribute.j"), ""},
      {"empty.txt", {}, ""},
  };
  ASSERT_EQ(
      testing::buildWithoutListfile(path, files, kFileCompress | kFileEncrypted | kFileFixKey), "");
  {
    std::unique_ptr<Archive> archive;
    ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
    ASSERT_EQ(archive->deleteFile("first.j"), Status::kOk);  // the only name it learns
    ASSERT_EQ(archive->close(), Status::kOk);
  }
  const testing::StormView view(path);
  ASSERT_TRUE(view.isOpen());
  EXPECT_FALSE(view.has("first.j"));
  EXPECT_FALSE(view.has("(listfile)")) << "no listfile is made up for an archive without one";
  for (std::size_t i = 1; i < files.size(); ++i) {
    Bytes content;
    EXPECT_TRUE(view.read(files[i].name, content)) << files[i].name;
    EXPECT_TRUE(content == files[i].content) << files[i].name;
  }
}

// A single-unit FIX_KEY file has no offset table to recover its key from: without its name it
// cannot move, so the write is refused and the archive stays as it was.
TEST(ArchiveWithoutListfile, UnmovableFileRefusesTheWrite) {
  testing::ScratchFolder folder;
  const std::string path = folder / "map.w3x";
  const std::vector<ArchiveFile> files = {
      {"first.j", testing::corpusScript("Primaggio_Heloram.j"), ""},
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), ""},
  };
  ASSERT_EQ(testing::buildWithoutListfile(
                path, files, kFileSingleUnit | kFileCompress | kFileEncrypted | kFileFixKey),
            "");
  const Bytes before = testing::readDiskFile(path);
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path, archive), Status::kOk);
  ASSERT_EQ(archive->deleteFile("first.j"), Status::kOk);
  EXPECT_EQ(archive->close(), Status::kUnsupported);
  EXPECT_TRUE(testing::readDiskFile(path) == before);
  EXPECT_EQ(folder.fileNames(), std::set<std::string>{"map.w3x"});
}

// smpq sizes the hash table to what it is given: 8 slots, 4 of them taken here. Adds fill the
// rest, wrapping around the end of the table, and the next one finds no slot.
TEST_F(ArchiveOnDisk, FullHashTableRefusesTheNextNewName) {
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(Archive::openForUpdate(path_, archive), Status::kOk);
  ASSERT_EQ(archive->hashTableSize(), 8u);
  const Bytes script = testing::corpusScript("Serenity09_Platformer.j");
  std::vector<std::string> added;
  Status status = Status::kOk;
  for (int i = 0; i < 8 && status == Status::kOk; ++i) {
    const std::string name = "added" + std::to_string(i) + ".j";
    status = archive->addFile(name, script, AddOptions{});
    if (status == Status::kOk) added.push_back(name);
  }
  EXPECT_EQ(status, Status::kTableFull);
  EXPECT_EQ(added.size(), 4u);
  // Replacing takes no new slot.
  EXPECT_EQ(archive->addFile("war3map.j", script, AddOptions{}), Status::kOk);
  ASSERT_EQ(archive->close(), Status::kOk);

  const testing::StormView view(path_);
  for (const std::string& name : added) {
    Bytes content;
    EXPECT_TRUE(view.read(name, content) && content == script) << name;
  }
  Bytes content;
  EXPECT_TRUE(view.read("war3map.j", content) && content == script);
}

}  // namespace
}  // namespace qf::mpq
