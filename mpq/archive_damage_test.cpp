// Damaged archives: every case gives an error status, never a crash, an overrun or a hang
// (these run under AddressSanitizer and UndefinedBehaviorSanitizer), and nothing is written.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "archive.h"
#include "crypto.h"
#include "format.h"
#include "test_support.h"

namespace qf::mpq {
namespace {

using testing::ArchiveFile;
using testing::Bytes;

// Builds one clean archive of four script files with an external builder and damages copies of its
// bytes. `Image` decodes the header and tables in place, so each case can change one field, table
// word or sector offset. Each copy is written to the same scratch path and opened through
// `Archive::openForUpdate`. Tests check three things: header or table damage fails the open with a
// set status, block or sector damage fails only the damaged file, and no case alters the bytes on
// disk. A truncation sweep and a byte-flip sweep cover damage that is not made by hand.
std::vector<ArchiveFile> damageFiles() {
  return {
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), ""},
      {"enc.j", testing::corpusScript("Serenity09_Platformer.j"), "-E -F"},
      {"crc.j", testing::corpusScript("Primaggio_Heloram.j"), "-S"},
      {"stored.txt", testing::corpusScript("travisby_tribute.j"), "-C none"},
  };
}

// An archive's bytes with its tables decrypted, for making damage by hand.
struct Image {
  // The whole file as read, tables still encrypted; `table` decrypts a copy and `putTable`
  // encrypts changes back into place.
  Bytes bytes;
  std::size_t offset = 0;  // of the MPQ header

  // A 32-bit header word counted from the header start: 16 and 20 are the hash and block table
  // positions, 24 and 28 their entry counts, as `headerBytes` writes them.
  std::uint32_t field(std::size_t at) const { return loadLittle32(bytes.data() + offset + at); }
  void setField(std::size_t at, std::uint32_t value) {
    storeLittle32(bytes.data() + offset + at, value);
  }
  // Table positions in the header are relative to the header, so `offset` is added to get a file
  // position.
  std::size_t hashTable() const { return offset + field(16); }
  std::size_t blockTable() const { return offset + field(20); }

  // Each entry is 16 bytes, so it becomes 4 words: a 16-slot hash table gives 64 words, entry i
  // starting at word 4 * i.
  std::vector<std::uint32_t> table(std::size_t at, std::uint32_t entries, std::uint32_t key) const {
    Bytes raw(bytes.begin() + at, bytes.begin() + at + entries * kTableEntrySize);
    decryptBytes(raw.data(), raw.size(), key);
    std::vector<std::uint32_t> words(raw.size() / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = loadLittle32(raw.data() + 4 * i);
    return words;
  }
  // The setters read the whole table, change one word and pass it all back here. `words` must have
  // as many words as were read, or other bytes are overwritten.
  void putTable(std::size_t at, const std::vector<std::uint32_t>& words, std::uint32_t key) {
    Bytes raw(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) storeLittle32(raw.data() + 4 * i, words[i]);
    encryptBytes(raw.data(), raw.size(), key);
    std::copy(raw.begin(), raw.end(), bytes.begin() + at);
  }

  // The hash slot and block index of a name.
  std::uint32_t slotOf(const std::string& name) const {
    // Words 0 and 1 of a hash entry are the two name hashes; a name matches only when both agree.
    const auto hash = table(hashTable(), field(24), hashTableKey());
    for (std::uint32_t slot = 0; slot < field(24); ++slot) {
      if (hash[slot * 4] == hashString(name, HashType::kNameA) &&
          hash[slot * 4 + 1] == hashString(name, HashType::kNameB)) {
        return slot;
      }
    }
    // A non-fatal failure, so the case goes on with slot 0 and its later checks show what
    // followed.
    ADD_FAILURE() << name << " not in the hash table";
    return 0;
  }
  std::uint32_t blockOf(const std::string& name) const {
    // Word 3 of a hash entry is its block index, as `hashTableBytes` stores it at byte 12.
    return table(hashTable(), field(24), hashTableKey())[slotOf(name) * 4 + 3];
  }
  // Word `word` (0 position, 1 stored size, 2 file size, 3 flags) of a name's block entry.
  std::uint32_t blockWord(const std::string& name, int word) const {
    // Looks up the name's block through the hash table, then indexes the decrypted block table by
    // 4 words per entry.
    return table(blockTable(), field(28), blockTableKey())[blockOf(name) * 4 + word];
  }
  void setBlockWord(const std::string& name, int word, std::uint32_t value) {
    auto blocks = table(blockTable(), field(28), blockTableKey());
    blocks[blockOf(name) * 4 + word] = value;
    putTable(blockTable(), blocks, blockTableKey());
  }
  void setHashWord(const std::string& name, int word, std::uint32_t value) {
    auto hash = table(hashTable(), field(24), hashTableKey());
    hash[slotOf(name) * 4 + word] = value;
    putTable(hashTable(), hash, hashTableKey());
  }
  // The stored bytes of an unencrypted file start here.
  std::size_t dataOf(const std::string& name) const { return offset + blockWord(name, 0); }
  // Reads the sector offset table at the start of the file's stored bytes. It is meaningful only
  // for unencrypted files, so the encrypted `enc.j` is damaged by flipping a raw byte instead.
  std::uint32_t sectorOffset(const std::string& name, std::size_t index) const {
    return loadLittle32(bytes.data() + dataOf(name) + 4 * index);
  }
  void setSectorOffset(const std::string& name, std::size_t index, std::uint32_t value) {
    storeLittle32(bytes.data() + dataOf(name) + 4 * index, value);
  }
};

class DamagedArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The builder reports errors as text; an empty result means the archive was built.
    ASSERT_EQ(testing::buildWithSmpq(folder_ / "clean.mpq", files_), "");
    clean_.bytes = testing::readDiskFile(folder_ / "clean.mpq");
    // The header sits at byte 0, so `clean_.offset` keeps its default of 0.
    ASSERT_EQ(loadLittle32(clean_.bytes.data()), kHeaderSignature);
  }

  // Writes the damaged bytes and opens them; the bytes on disk must never change.
  Status open(const Bytes& bytes, std::unique_ptr<Archive>& archive) {
    // Every case overwrites the same path, so each open sees only that case's bytes.
    const std::string path = folder_ / "damaged.mpq";
    testing::writeDiskFile(path, bytes);
    return Archive::openForUpdate(path, archive);
  }
  // Compares the whole file, so any write by the archive, even of equal length, is caught.
  void expectUntouched(const Bytes& bytes) {
    EXPECT_TRUE(testing::readDiskFile(folder_ / "damaged.mpq") == bytes) << "damaged file changed";
  }

  testing::ScratchFolder folder_;
  const std::vector<ArchiveFile> files_ = damageFiles();
  Image clean_;
};

// One open-time case: a label for the failure message, an edit to a copy of the clean image, and
// the status the open must give.
struct OpenDamage {
  const char* label;
  std::function<void(Image&)> damage;
  Status expected;
};

TEST_F(DamagedArchive, HeaderAndTableDamageFailsTheOpen) {
  const OpenDamage cases[] = {
      {"empty file", [](Image& image) { image.bytes.clear(); }, Status::kNotAnArchive},
      {"cut inside the header", [](Image& image) { image.bytes.resize(20); }, Status::kCorrupt},
      {"cut inside the file data", [](Image& image) { image.bytes.resize(image.hashTable() / 2); },
       Status::kCorrupt},
      {"cut inside the hash table",
       [](Image& image) { image.bytes.resize(image.hashTable() + 24); }, Status::kCorrupt},
      {"last byte of the block table missing", [](Image& image) { image.bytes.pop_back(); },
       Status::kCorrupt},
      {"hash table beyond the end",
       [](Image& image) { image.setField(16, static_cast<std::uint32_t>(image.bytes.size())); },
       Status::kCorrupt},
      {"block table offset near 4 GiB", [](Image& image) { image.setField(20, 0xFFFFFFF0); },
       Status::kCorrupt},
      {"hash table size not a power of two", [](Image& image) { image.setField(24, 7); },
       Status::kCorrupt},
      {"hash table of 2^30 entries", [](Image& image) { image.setField(24, 1u << 30); },
       Status::kCorrupt},
      {"hash table of no entries", [](Image& image) { image.setField(24, 0); }, Status::kCorrupt},
      {"block table of 0xFFFFFFFF entries", [](Image& image) { image.setField(28, 0xFFFFFFFF); },
       Status::kCorrupt},
      {"sector size shift 31",
       [](Image& image) { storeLittle16(image.bytes.data() + image.offset + 14, 31); },
       Status::kCorrupt},
      {"user data block pointing past the end",
       [](Image& image) {
         // Replaces the header signature at byte 0 with a user data signature whose word at byte 8
         // points far past the file's end.
         storeLittle32(image.bytes.data(), kUserDataSignature);
         storeLittle32(image.bytes.data() + 8, 0x7FFFFFFF);
       },
       Status::kCorrupt},
      {"format 2 header with a high block table",
       [](Image& image) {
         // Claims a version 2 header of the larger size, sets the version word at 12 to 1, and
         // sets the word at 36 to nonzero, the high block table the label names.
         storeLittle32(image.bytes.data() + 4, kHeaderSizeV2);
         storeLittle16(image.bytes.data() + 12, 1);
         storeLittle32(image.bytes.data() + 36, 1);
       },
       Status::kUnsupported},
      {"no header at any 512-byte step", [](Image& image) { image.bytes[0] = 'X'; },
       Status::kNotAnArchive},
  };
  // Each case starts from a fresh copy of `clean_`, so damage never carries over between cases.
  for (const OpenDamage& c : cases) {
    Image image = clean_;
    c.damage(image);
    std::unique_ptr<Archive> archive;
    EXPECT_EQ(open(image.bytes, archive), c.expected) << c.label;
    // A failed open must leave the out pointer empty, so no half-loaded archive reaches the
    // caller.
    EXPECT_EQ(archive, nullptr) << c.label;
    expectUntouched(image.bytes);
  }
}

struct FileDamage {
  const char* label;
  const char* file;  // the one file that must fail; all others must still read correctly
  std::function<void(Image&)> damage;
  Status expected;
};

// Each case must still open, since the damage lies in one file's block entry or stored bytes. That
// file must give the expected status and every other file must read back exactly.
TEST_F(DamagedArchive, BlockAndSectorDamageFailsThatFileOnly) {
  const FileDamage cases[] = {
      {"data beyond the end", "war3map.j",
       [](Image& image) { image.setBlockWord("war3map.j", 0, 0x7FFFFF00); }, Status::kCorrupt},
      {"huge stored size", "war3map.j",
       [](Image& image) { image.setBlockWord("war3map.j", 1, 0xFFFFFFF0); }, Status::kCorrupt},
      {"huge file size", "war3map.j",
       [](Image& image) { image.setBlockWord("war3map.j", 2, 0xFFFFFFF0); }, Status::kCorrupt},
      {"stored file larger than its bytes", "stored.txt",
       [](Image& image) {
         // Claims an uncompressed file is one byte larger than the bytes stored for it.
         image.setBlockWord("stored.txt", 2, image.blockWord("stored.txt", 1) + 1);
       },
       Status::kCorrupt},
      {"sector offset beyond the block", "war3map.j",
       [](Image& image) {
         image.setSectorOffset("war3map.j", 1, image.blockWord("war3map.j", 1) + 100);
       },
       Status::kCorrupt},
      {"sector offsets going backwards", "war3map.j",
       [](Image& image) {
         image.setSectorOffset("war3map.j", 2, image.sectorOffset("war3map.j", 1) - 1);
       },
       Status::kCorrupt},
      {"first sector inside the offset table", "war3map.j",
       [](Image& image) { image.setSectorOffset("war3map.j", 0, 4); }, Status::kCorrupt},
      {"last offset near 4 GiB", "war3map.j",
       [](Image& image) {
         // The sector count for 4096-byte sectors: a 10000-byte file gives (10000 + 4095) / 4096 =
         // 3, so offset 3 is the end of the last sector.
         const std::uint32_t sectors = (image.blockWord("war3map.j", 2) + 4095) / 4096;
         image.setSectorOffset("war3map.j", sectors, 0xFFFFFFF0);
       },
       Status::kCorrupt},
      {"deflate data changed", "war3map.j",
       [](Image& image) {
         // Flips a byte 40 bytes into the first sector's compressed data, which the zlib checks
         // must reject.
         image.bytes[image.dataOf("war3map.j") + image.sectorOffset("war3map.j", 0) + 40] ^= 0x55;
       },
       Status::kCorrupt},
      {"encrypted offset table changed", "enc.j",
       [](Image& image) { image.bytes[image.dataOf("enc.j") + 1] ^= 0x40; }, Status::kCorrupt},
      {"sector CRC changed", "crc.j",
       [](Image& image) {
         const std::uint32_t sectors = (image.blockWord("crc.j", 2) + 4095) / 4096;
         // The offset at index `sectors` is where the last sector ends, which is where the CRC
         // block begins; its first byte is flipped.
         image.bytes[image.dataOf("crc.j") + image.sectorOffset("crc.j", sectors)] ^= 0x01;
       },
       Status::kCorrupt},
      {"CRC block end beyond the block", "crc.j",
       [](Image& image) {
         const std::uint32_t sectors = (image.blockWord("crc.j", 2) + 4095) / 4096;
         // The entry after that marks the end of the CRC block, here moved far beyond the block.
         image.setSectorOffset("crc.j", sectors + 1, 0x7FFFFFFF);
       },
       Status::kCorrupt},
      {"hash entry naming a block that does not exist", "war3map.j",
       [](Image& image) { image.setHashWord("war3map.j", 3, 0x00FFFFFF); }, Status::kNotFound},
      {"existence flag cleared", "war3map.j",
       [](Image& image) {
         // Clears only the existence flag, so the entry looks like a file that is not there and
         // gives kNotFound, not kCorrupt.
         image.setBlockWord("war3map.j", 3, image.blockWord("war3map.j", 3) & ~kFileExists);
       },
       Status::kNotFound},
  };
  for (const FileDamage& c : cases) {
    // Labels every failure inside the loop, including those from `Image` helpers.
    SCOPED_TRACE(c.label);
    Image image = clean_;
    c.damage(image);
    std::unique_ptr<Archive> archive;
    ASSERT_EQ(open(image.bytes, archive), Status::kOk);
    for (const ArchiveFile& file : files_) {
      Bytes content;
      const Status status = archive->readFile(file.name, content);
      if (file.name == c.file) {
        EXPECT_EQ(status, c.expected) << file.name;
      } else {
        EXPECT_EQ(status, Status::kOk) << file.name;
        EXPECT_TRUE(content == file.content) << file.name;
      }
    }
    // Only reads were made, so close has nothing to write, and `expectUntouched` confirms the file
    // is as damaged.
    EXPECT_EQ(archive->close(), Status::kOk);
    expectUntouched(image.bytes);
  }
}

// The tables sit at the end of the archive, so wherever it is cut, opening fails.
TEST_F(DamagedArchive, EveryTruncationFailsTheOpen) {
  const std::size_t size = clean_.bytes.size();
  // About 61 cuts spread over the file: a 30500-byte archive steps by 501, starting from the empty
  // file.
  for (std::size_t cut = 0; cut < size; cut += 1 + size / 61) {
    Bytes bytes(clean_.bytes.begin(), clean_.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    std::unique_ptr<Archive> archive;
    EXPECT_NE(open(bytes, archive), Status::kOk) << "cut at " << cut;
  }
  Bytes behindHeader(512, 0);
  // 512 zero bytes in front, so the search finds the header at the second 512-byte step, but the
  // block table lacks its last byte.
  behindHeader.insert(behindHeader.end(), clean_.bytes.begin(), clean_.bytes.end() - 1);
  std::unique_ptr<Archive> archive;
  EXPECT_EQ(open(behindHeader, archive), Status::kCorrupt) << "cut behind a map header";
}

// One changed byte anywhere behind the header: a file either reads back exactly or gives an
// error, never other content presented as good. The zlib stream's own checksum, the sector
// CRCs and the offset table checks between them must catch every change.
TEST(DamagedArchiveSweep, ChangedBytesNeverReadAsGoodData) {
  testing::ScratchFolder folder;
  const std::vector<ArchiveFile> files = {
      {"war3map.j", testing::corpusScript("GoblinLab_Alchemist.j"), "-S"},
      {"enc.j", testing::corpusScript("Serenity09_Platformer.j"), "-S -E -F"},
  };
  ASSERT_EQ(testing::buildWithSmpq(folder / "clean.mpq", files), "");
  const Bytes clean = testing::readDiskFile(folder / "clean.mpq");
  const std::string path = folder / "changed.mpq";
  int opened = 0;
  // Starts behind the header so every changed file still opens as an archive to be read; the step
  // of 97 spreads the changes over data and tables.
  for (std::size_t at = kHeaderSizeV1; at < clean.size(); at += 97) {
    Bytes bytes = clean;
    bytes[at] ^= 0x24;
    testing::writeDiskFile(path, bytes);
    std::unique_ptr<Archive> archive;
    // A change the open rejects is acceptable; only content presented as good is checked.
    if (Archive::openForUpdate(path, archive) != Status::kOk) continue;
    ++opened;
    for (const ArchiveFile& file : files) {
      Bytes content;
      if (archive->readFile(file.name, content) == Status::kOk) {
        EXPECT_TRUE(content == file.content) << file.name << " changed at " << at;
      }
    }
  }
  // Guards against a sweep where every change failed the open and no read was checked.
  EXPECT_GT(opened, 0);
}

// A slot whose data lie outside the file is unreadable by anyone; writing the archive drops it
// and keeps everything else.
// A hash slot whose block index lies beyond the block table names nothing. Blocks added later go
// behind the table: the slot must not come to name one of them, before the write or after it.
TEST_F(DamagedArchive, SlotBeyondTheBlockTableNamesNothingEvenAfterAdds) {
  Image image = clean_;
  // The block table's entry count is one past the last valid index.
  image.setHashWord("war3map.j", 3, image.field(28));  // one past the last block
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(open(image.bytes, archive), Status::kOk);
  Bytes content;
  EXPECT_EQ(archive->readFile("war3map.j", content), Status::kNotFound);
  const Bytes added =
      testing::bytesOf("function Added takes nothing returns nothing\r\nendfunction\r\n");
  // The added file's block is the first one behind the old table, the index the damaged slot
  // names.
  ASSERT_EQ(archive->addFile("added.j", added, AddOptions{}), Status::kOk);
  EXPECT_EQ(archive->readFile("war3map.j", content), Status::kNotFound) << "before the write";
  ASSERT_EQ(archive->compact(), Status::kOk);
  EXPECT_EQ(archive->readFile("war3map.j", content), Status::kNotFound) << "after the write";
  ASSERT_EQ(archive->readFile("added.j", content), Status::kOk);
  EXPECT_TRUE(content == added);
  ASSERT_EQ(archive->close(), Status::kOk);
}

TEST_F(DamagedArchive, WritingDropsUnreadableEntries) {
  Image image = clean_;
  // Moves `enc.j`'s data beyond the file, so `writeArchive` finds the slot unreadable and drops
  // it.
  image.setBlockWord("enc.j", 0, 0x7FFFFF00);
  std::unique_ptr<Archive> archive;
  ASSERT_EQ(open(image.bytes, archive), Status::kOk);
  // The delete makes a change, so close must write a new archive.
  ASSERT_EQ(archive->deleteFile("stored.txt"), Status::kOk);
  ASSERT_EQ(archive->close(), Status::kOk);

  // The written archive is checked through a separate reader, so the result must be readable
  // outside this code.
  const testing::StormView view(folder_ / "damaged.mpq");
  ASSERT_TRUE(view.isOpen());
  EXPECT_FALSE(view.has("enc.j"));
  EXPECT_FALSE(view.has("stored.txt"));
  for (const char* name : {"war3map.j", "crc.j"}) {
    Bytes content;
    EXPECT_TRUE(view.read(name, content)) << name;
  }
}

}  // namespace
}  // namespace qf::mpq
