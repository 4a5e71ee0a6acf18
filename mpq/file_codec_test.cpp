// The stored form of one file: encoding, the cipher over each shape, and decoding of damaged
// blocks built by hand. Whole archives made by other writers are in archive_read_test.cpp.
#include "file_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "test_support.h"

namespace qf::mpq {
namespace {

using testing::Bytes;

constexpr std::uint32_t kSectorSize = 4096;

// Bytes that deflate cannot shrink, so their sectors are stored raw.
Bytes noise(std::size_t length) {
  // A 32-bit xorshift with shifts 13, 17 and 5 runs from a fixed seed and takes the top byte of
  // the state at each step, so every run produces the same bytes and a failing case repeats.
  Bytes bytes(length);
  std::uint32_t state = 0x2545F491;
  for (std::uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

Bytes scriptPrefix(std::size_t length) {
  const Bytes script = testing::corpusScript("Jaccouille_FvG.j");
  return Bytes(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(length));
}

struct Encoded {
  Bytes stored;
  BlockEntry block;
};

// Uses EXPECT rather than ASSERT, so a failed encode is recorded and the test goes on with
// whatever encodeFile left in the result.
Encoded encode(const Bytes& content, EncodeOptions options = {}) {
  Encoded encoded;
  EXPECT_EQ(encodeFile(content.data(), static_cast<std::uint32_t>(content.size()), kSectorSize,
                       options, encoded.stored, encoded.block),
            Status::kOk);
  return encoded;
}

TEST(EncodeDecode, RoundTripAcrossSectorBoundaries) {
  // The lengths cover 0, a length inside one sector, one below, at and one past a sector boundary,
  // and several sectors with a short tail; 3 * 4096 + 7 gives four sectors, the last of 7 bytes.
  const std::size_t lengths[] = {
      0, 1, 3, kSectorSize - 1, kSectorSize, kSectorSize + 1, 3 * kSectorSize + 7, 100000};
  // Two modes, two levels, eight lengths and two contents make 64 round trips; noise keeps its
  // sectors raw, while script text reaches the packed path.
  for (const bool compress : {true, false}) {
    for (const int level : {1, 9}) {
      for (const std::size_t length : lengths) {
        for (const bool text : {true, false}) {
          SCOPED_TRACE(std::string(text ? "script" : "noise") + " length " +
                       std::to_string(length) + (compress ? " deflate" : " stored") + " level " +
                       std::to_string(level));
          const Bytes content = text ? scriptPrefix(length) : noise(length);
          const Encoded encoded = encode(content, {compress, level});
          EXPECT_EQ(encoded.block.storedSize, encoded.stored.size());
          EXPECT_EQ(encoded.block.fileSize, content.size());
          EXPECT_EQ((encoded.block.flags & kFileCompress) != 0, compress);
          Bytes decoded;
          ASSERT_EQ(decodeStored(encoded.stored, encoded.block, kSectorSize, decoded), Status::kOk);
          EXPECT_EQ(decoded, content);
        }
      }
    }
  }
}

TEST(EncodeDecode, DeflateShrinksScriptsAndKeepsNoiseRaw) {
  const Bytes script = scriptPrefix(50000);
  EXPECT_LT(encode(script).stored.size(), script.size() / 2);
  const Bytes random = noise(50000);
  const Encoded encoded = encode(random);
  // Only the offset table is added: every sector is stored as it is.
  const std::size_t sectors = (random.size() + kSectorSize - 1) / kSectorSize;
  // 50000 bytes make 13 sectors, so the table adds 14 words: 50000 + 56 = 50056 stored bytes.
  EXPECT_EQ(encoded.stored.size(), random.size() + (sectors + 1) * 4);
}

TEST(EncodeDecode, RejectsLevelsOutsideOneToNine) {
  const Bytes content = scriptPrefix(10);
  for (const int level : {0, 10, -1}) {
    Encoded encoded;
    EXPECT_EQ(
        encodeFile(content.data(), 10, kSectorSize, {true, level}, encoded.stored, encoded.block),
        Status::kInvalidArgument)
        << level;
  }
}

// Each of the three shapes encrypts to something else and decrypts back.
TEST(StoredCipher, EveryShapeRoundTrips) {
  struct ShapeCase {
    const char* label;
    bool compress;
    std::uint32_t extraFlags;
  };
  const ShapeCase cases[] = {
      {"packed sectors", true, 0},
      {"plain sectors", false, 0},
      {"single unit", false, kFileSingleUnit},
  };
  // 3 * 4096 + 5 bytes make four sectors, the last of 5 bytes, so both the per-sector keys and the
  // short tail get used.
  const Bytes content = scriptPrefix(3 * kSectorSize + 5);
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Encoded encoded = encode(content, {c.compress, 9});
    // Adding kFileSingleUnit to the plain encoding makes shapeOf treat the same bytes as one unit;
    // working on a copy keeps encoded.stored as the reference.
    encoded.block.flags |= c.extraFlags | kFileEncrypted;
    Bytes stored = encoded.stored;
    ASSERT_EQ(encryptStored(stored, encoded.block, kSectorSize, 0xABCDEF01), Status::kOk);
    EXPECT_NE(stored, encoded.stored);
    ASSERT_EQ(decryptStored(stored, encoded.block, kSectorSize, 0xABCDEF01), Status::kOk);
    EXPECT_EQ(stored, encoded.stored);
  }
}

// Hand-made damage to one file's stored bytes; the archive-level cases are in
// archive_damage_test.cpp.
TEST(DecodeDamage, BrokenBlocksGiveAnErrorNotData) {
  // 3 * 4096 + 100 bytes give four sectors, so the offset table holds five words (20 bytes) and
  // the last sector decodes to 100 bytes.
  const Bytes content = scriptPrefix(3 * kSectorSize + 100);
  struct DamageCase {
    const char* label;
    void (*damage)(Bytes& stored, BlockEntry& block);
    Status expected;
  };
  // A first offset of 4 is below the 20-byte table, and resizing to 8 bytes leaves too few bytes
  // for 20. A 0x10 at the first sector's type byte is not kCompressionZlib. With kFileSectorCrc
  // the table grows to six words, and the sixth comes from sector 0's bytes; to pass, it would
  // have to equal entry four, the block end. A fileSize one short makes the last sector expect 99
  // bytes while its data inflates to 100.
  const DamageCase cases[] = {
      {"first offset inside the table",
       [](Bytes& stored, BlockEntry&) { storeLittle32(stored.data(), 4); }, Status::kCorrupt},
      {"offsets going backwards",
       [](Bytes& stored, BlockEntry&) {
         // Entry 2 is set one below entry 1, so the order check fails.
         storeLittle32(stored.data() + 8, loadLittle32(stored.data() + 4) - 1);
       },
       Status::kCorrupt},
      {"last offset past the block",
       [](Bytes& stored, BlockEntry&) {
         // Byte 16 holds entry 4, the last bound for four sectors; setting it one past
         // stored.size() breaks the end check.
         storeLittle32(stored.data() + 16, static_cast<std::uint32_t>(stored.size() + 1));
       },
       Status::kCorrupt},
      {"offset table longer than the block", [](Bytes& stored, BlockEntry&) { stored.resize(8); },
       Status::kCorrupt},
      {"unknown compression type",
       [](Bytes& stored, BlockEntry&) { stored[loadLittle32(stored.data())] = 0x10; },
       Status::kUnsupported},
      {"imploded sectors",
       [](Bytes&, BlockEntry& block) {
         // Swapping kFileCompress for kFileImplode keeps the packed shape, but inflateUnit refuses
         // units without kFileCompress.
         block.flags = (block.flags & ~kFileCompress) | kFileImplode;
       },
       Status::kUnsupported},
      {"deflate stream cut short",
       [](Bytes& stored, BlockEntry&) {
         // Entry 1 is where sector 1 starts, so the two flipped bytes are among the last of sector
         // 0's deflate data.
         const std::uint32_t second = loadLittle32(stored.data() + 4);
         stored[second - 3] ^= 0xFF;
         stored[second - 2] ^= 0xFF;
       },
       Status::kCorrupt},
      {"file size beyond what the sectors hold",
       [](Bytes&, BlockEntry& block) { block.fileSize -= 1; }, Status::kCorrupt},
      {"announced CRCs but table one entry short",
       [](Bytes&, BlockEntry& block) { block.flags |= kFileSectorCrc; }, Status::kCorrupt},
  };
  // Each case encodes afresh, so damage from one case never carries into the next.
  for (const DamageCase& c : cases) {
    Encoded encoded = encode(content);
    c.damage(encoded.stored, encoded.block);
    Bytes decoded;
    EXPECT_EQ(decodeStored(encoded.stored, encoded.block, kSectorSize, decoded), c.expected)
        << c.label;
  }
}

// A block with sector CRCs, built the way the format lays it out: table of n + 2 offsets,
// sectors, then the adler32 of every stored sector. A sector that changes after the sums
// were taken is caught even when it still inflates.
TEST(DecodeDamage, SectorCrcsAreChecked) {
  const Bytes content = noise(2 * kSectorSize);  // raw sectors: only the CRC can notice
  constexpr std::uint32_t kTable = 4 * 4;        // two sectors, their end, the CRC block end
  const std::uint32_t offsets[] = {kTable, kTable + kSectorSize, kTable + 2 * kSectorSize,
                                   kTable + 2 * kSectorSize + 8};
  // 16 table bytes, 8192 sector bytes and 8 CRC bytes make 8216.
  Bytes stored(offsets[3]);
  for (int i = 0; i < 4; ++i) storeLittle32(stored.data() + 4 * i, offsets[i]);
  std::copy(content.begin(), content.end(), stored.begin() + kTable);
  for (int i = 0; i < 2; ++i) {
    // The sums cover the stored sector bytes and start from 0, the same way checkSectorCrcs
    // computes them.
    const auto sum = adler32(0, stored.data() + offsets[i], kSectorSize);
    storeLittle32(stored.data() + offsets[2] + 4 * i, static_cast<std::uint32_t>(sum));
  }
  // kFileCompress makes the shape packed. Each sector spans exactly 4096 bytes, so decodeUnit
  // copies it raw, and the 8-byte CRC block equals its decoded length and is copied too.
  const BlockEntry block{0, static_cast<std::uint32_t>(stored.size()),
                         static_cast<std::uint32_t>(content.size()),
                         kFileExists | kFileCompress | kFileSectorCrc};
  Bytes decoded;
  ASSERT_EQ(decodeStored(stored, block, kSectorSize, decoded), Status::kOk);
  EXPECT_EQ(decoded, content);
  // Flips one bit at byte 9 of sector 1; the raw copy would still succeed, so only the sum
  // mismatch reports it.
  stored[offsets[1] + 9] ^= 0x01;
  EXPECT_EQ(decodeStored(stored, block, kSectorSize, decoded), Status::kCorrupt);
}

TEST(Plausibility, BlocksThatCannotBeRealAreRefusedBeforeAnyAllocation) {
  constexpr std::uint64_t kAvailable = 10000;
  struct PlausibleCase {
    const char* label;
    BlockEntry block;
    Status expected;
  };
  // With 10000 bytes available, 5000 packed bytes may decode to 5000 * 1040 + 1040. 32 +
  // 0xFFFFFFF0 exceeds 10000 without wrapping. 101 bytes decoded from 100 uncompressed bytes is
  // too many, and 100 packed bytes allow only 105040.
  const PlausibleCase cases[] = {
      {"ordinary packed", {32, 5000, 20000, kFileExists | kFileCompress}, Status::kOk},
      {"ordinary stored", {32, 5000, 5000, kFileExists}, Status::kOk},
      {"empty", {32, 0, 0, kFileExists | kFileCompress}, Status::kOk},
      {"not existing", {32, 5000, 5000, 0}, Status::kNotFound},
      {"deletion marker", {32, 0, 0, kFileExists | kFileDeleteMarker}, Status::kNotFound},
      {"patch file", {32, 5000, 5000, kFileExists | kFilePatch}, Status::kUnsupported},
      {"data past the end", {9000, 1001, 1001, kFileExists}, Status::kCorrupt},
      {"huge stored size", {32, 0xFFFFFFF0, 100, kFileExists}, Status::kCorrupt},
      {"stored file larger than its bytes", {32, 100, 101, kFileExists}, Status::kCorrupt},
      {"packed file beyond any deflate ratio",
       {32, 100, 0xFFFFFFF0, kFileExists | kFileCompress},
       Status::kCorrupt},
  };
  for (const PlausibleCase& c : cases) {
    EXPECT_EQ(checkBlockPlausible(c.block, kSectorSize, kAvailable), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace qf::mpq
