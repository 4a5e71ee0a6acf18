// The cipher and the name hashes, checked against StormLib's own (exported, undeclared)
// routines as an independent implementation of the same format.
#include "crypto.h"

#include <StormLib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_codec.h"
#include "test_support.h"

// StormLib's internal routines; the library exports them but its header does not declare them.
void InitializeMpqCryptography();
std::uint32_t HashString(const char* name, std::uint32_t tableRowOffset);  // type * 0x100
void EncryptMpqBlock(void* data, std::uint32_t length, std::uint32_t key);
std::uint32_t DecryptFileKey(const char* name, unsigned long long position, std::uint32_t fileSize,
                             std::uint32_t flags);

namespace qf::mpq {
namespace {

class CryptoAgainstStormLib : public ::testing::Test {
 protected:
  // Run once for the whole suite, before any test calls the StormLib routines declared above.
  static void SetUpTestSuite() { InitializeMpqCryptography(); }
};

// Case and separator variants of the same path, the empty name and a one-character name;
// hashString must agree with StormLib on each.
const char* const kNames[] = {
    "war3map.j",
    "WAR3MAP.J",
    "Scripts\\Blizzard.j",
    "scripts/blizzard.j",
    "(listfile)",
    "(attributes)",
    "war3mapMap.blp",
    "Units\\Human\\Footman.mdx",
    "",
    "a",
    "war3map.wts",
    "ReplaceableTextures\\x.blp",
};

TEST_F(CryptoAgainstStormLib, NameHashesOfEveryType) {
  for (const char* name : kNames) {
    for (const HashType type :
         {HashType::kTableOffset, HashType::kNameA, HashType::kNameB, HashType::kFileKey}) {
      // StormLib takes a row offset rather than the type, so the type is shifted left by 8 to
      // reach the same row hashString picks.
      EXPECT_EQ(hashString(name, type), HashString(name, static_cast<std::uint32_t>(type) << 8))
          << "name '" << name << "' type " << static_cast<int>(type);
    }
  }
}

TEST_F(CryptoAgainstStormLib, TableKeys) {
  // The constants come from StormLib's public header, so these check the fixed-name hashes against
  // known values.
  EXPECT_EQ(hashTableKey(), static_cast<std::uint32_t>(MPQ_KEY_HASH_TABLE));
  EXPECT_EQ(blockTableKey(), static_cast<std::uint32_t>(MPQ_KEY_BLOCK_TABLE));
}

// Lengths around word boundaries: the bytes after the last whole word stay as they were.
TEST_F(CryptoAgainstStormLib, CipherOnEveryTailLength) {
  const testing::Bytes script = testing::corpusScript("Serenity09_Platformer.j");
  for (const std::uint32_t key : {0u, 1u, 0xC3AF3770u, 0xFFFFFFFFu, 0x12345678u}) {
    // Lengths 0 to 41 give every tail length 0-3 at ten or more word counts, with each of the five
    // keys.
    for (std::size_t length = 0; length <= 41; ++length) {
      SCOPED_TRACE("key " + std::to_string(key) + " length " + std::to_string(length));
      const testing::Bytes plain(script.begin(), script.begin() + length);
      testing::Bytes ours = plain;
      encryptBytes(ours.data(), ours.size(), key);
      testing::Bytes theirs = plain;
      EncryptMpqBlock(theirs.data(), static_cast<std::uint32_t>(theirs.size()), key);
      EXPECT_EQ(ours, theirs);
      // For length 41, whole is 40, so only byte 40 must stay as it was.
      const std::size_t whole = length / 4 * 4;
      EXPECT_TRUE(std::equal(ours.begin() + whole, ours.end(), plain.begin() + whole));
      // With no whole word nothing is encrypted, so the output equals the input and this check is
      // skipped.
      if (whole != 0) {
        EXPECT_NE(ours, plain);
      }
      // Decrypting the encrypted copy must give back the plaintext exactly, tail bytes included.
      decryptBytes(ours.data(), ours.size(), key);
      EXPECT_EQ(ours, plain);
    }
  }
}

TEST_F(CryptoAgainstStormLib, FileKeysWithAndWithoutFixKey) {
  struct KeyCase {
    const char* name;
    std::uint32_t position;
    std::uint32_t fileSize;
    std::uint32_t flags;
  };
  // Covers a key without FIX_KEY, a folder prefix, a position high enough that position plus the
  // name hash can wrap, and a file size of 0, where the final exclusive-or changes nothing.
  const KeyCase cases[] = {
      {"war3map.j", 0x20, 21379, kFileEncrypted},
      {"war3map.j", 0x20, 21379, kFileEncrypted | kFileFixKey},
      {"Scripts\\war3map.j", 0x1234, 99, kFileEncrypted | kFileFixKey},
      {"deep\\folder\\name.txt", 0xFFFFFF00, 0xFFFF, kFileEncrypted | kFileFixKey},
      {"(listfile)", 0x5000, 0, kFileEncrypted | kFileFixKey},
  };
  for (const KeyCase& c : cases) {
    const BlockEntry block{c.position, 0, c.fileSize, c.flags};
    EXPECT_EQ(fileKeyFor(c.name, block), DecryptFileKey(c.name, c.position, c.fileSize, c.flags))
        << c.name << " at " << c.position;
  }
}

TEST(FileKeys, OnlyTheBaseNameCounts) {
  const BlockEntry block{0x40, 0, 100, kFileEncrypted};
  // The folder prefix is cut before hashing, with either separator.
  EXPECT_EQ(fileKeyFor("war3map.j", block), fileKeyFor("Scripts\\war3map.j", block));
  EXPECT_EQ(fileKeyFor("war3map.j", block), fileKeyFor("scripts/war3map.j", block));
  EXPECT_NE(fileKeyFor("war3map.j", block), fileKeyFor("war3map.w", block));
}

TEST(FileKeys, MovingAFixedKeyEqualsComputingItAtTheNewPosition) {
  // Targets run from small to near the top of the 32-bit range, so moves both down and up from
  // 0x1000 are checked.
  for (const std::uint32_t to : {0x20u, 0x21u, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
    const BlockEntry from{0x1000, 0, 5000, kFileEncrypted | kFileFixKey};
    const BlockEntry moved{to, 0, 5000, kFileEncrypted | kFileFixKey};
    EXPECT_EQ(moveFixedKey(fileKeyFor("war3map.j", from), from.position, to, from.fileSize),
              fileKeyFor("war3map.j", moved))
        << to;
  }
}

// Encrypts real sectored files with keys we know, then recovers each key from the stored bytes
// alone, as a compaction must for a FIX_KEY file whose name no listfile gives.
TEST(FileKeys, DetectedFromAnEncryptedSectorTable) {
  const testing::Bytes script = testing::corpusScript("GoblinLab_Alchemist.j");
  constexpr std::uint32_t kSectorSize = 4096;
  // Lengths of one byte, exactly one sector and the whole script; keys include 0 and the all-ones
  // value.
  for (const std::size_t length : {std::size_t{1}, std::size_t{4096}, script.size()}) {
    for (const std::uint32_t key : {0x0u, 0x1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      SCOPED_TRACE("length " + std::to_string(length) + " key " + std::to_string(key));
      std::vector<std::uint8_t> stored;
      BlockEntry block;
      ASSERT_EQ(encodeFile(script.data(), static_cast<std::uint32_t>(length), kSectorSize, {},
                           stored, block),
                Status::kOk);
      // Marks the block encrypted before encryptStored is given the key.
      block.flags |= kFileEncrypted;
      ASSERT_EQ(encryptStored(stored, block, kSectorSize, key), Status::kOk);
      // The table's length in bytes, which is also the plaintext of its first word that
      // detectFileKey relies on.
      const std::optional<std::uint32_t> tableSize = sectorTableSize(block, kSectorSize);
      ASSERT_TRUE(tableSize.has_value());
      EXPECT_EQ(detectFileKey(stored.data(), *tableSize, kSectorSize, block.storedSize), key);
      // The wrong plaintext for the first word must not lead to this key.
      EXPECT_NE(detectFileKey(stored.data(), *tableSize + 4, kSectorSize, block.storedSize), key);
    }
  }
}

}  // namespace
}  // namespace qf::mpq
