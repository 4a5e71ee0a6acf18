/*
 * Converts a file between its decoded bytes and the stored form of an archive block, for the
 * single-unit, packed-sectored and plain-sectored shapes that shapeOf picks from the block flags.
 * Stored bytes come from encodeFile, which only makes sectored blocks, followed by encryptStored;
 * they are read back through decryptStored and then decodeStored, and checkBlockPlausible can
 * reject an entry before any buffer is sized. The cipher and the decoder share readSectorTable,
 * which must see the offset table as plaintext, and decoding expects every byte to be decrypted
 * already. Sector i uses key + i and decodes to its sectorLength at i * sectorSize.
 */
#include "file_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "crypto.h"

namespace qf::mpq {
namespace {

// Deflate never expands more than about 1032:1; anything beyond that plus a little framing
// cannot be a real file, however its sectors are split.
constexpr std::uint64_t kMaxExpansion = 1040;

enum class Shape { kSingleUnit, kPackedSectors, kPlainSectors };

// The single-unit flag is tested first, so a single-unit block with compression flags is still one
// unit; either implode or compress makes a sectored block packed.
Shape shapeOf(const BlockEntry& block) {
  if (block.flags & kFileSingleUnit) return Shape::kSingleUnit;
  if (block.flags & kFileCompressedAny) return Shape::kPackedSectors;
  return Shape::kPlainSectors;
}

// Ceiling division in 64 bits, so fileSize + sectorSize - 1 cannot wrap; sectorSize must be
// nonzero. A 10000-byte file in 4096-byte sectors gives (10000 + 4095) / 4096 = 3, and an empty
// file gives 0.
std::uint64_t sectorCount(const BlockEntry& block, std::uint32_t sectorSize) {
  return (static_cast<std::uint64_t>(block.fileSize) + sectorSize - 1) / sectorSize;
}

std::uint32_t sectorLength(const BlockEntry& block, std::uint32_t sectorSize,
                           std::uint64_t sector) {
  const std::uint64_t start = sector * sectorSize;
  // Full sectors get sectorSize and the last one gets the rest: for 10000 bytes, sector 2 starts
  // at 8192 and gets 1808. Every caller passes sector < sectorCount, so fileSize - start stays
  // positive.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorSize, block.fileSize - start));
}

// The offset table of a packed sectored block, checked: entries 0..n rise and stay inside the
// block, the first is not inside the table itself, and the CRC entry (if any) does too.
struct SectorTable {
  std::vector<std::uint32_t> offsets;  // n + 1 sector bounds, then the CRC block end if any
  std::uint64_t sectors = 0;
  bool hasCrc = false;
};

std::uint64_t tableEntryCount(const BlockEntry& block, std::uint32_t sectorSize) {
  return sectorCount(block, sectorSize) + 1 + ((block.flags & kFileSectorCrc) ? 1 : 0);
}

// Reads the table as little-endian words from the front of stored, which must be plaintext by
// then; every caller indexes stored with the offsets only after this returns kOk.
Status readSectorTable(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                       std::uint32_t sectorSize, SectorTable& table) {
  table.sectors = sectorCount(block, sectorSize);
  table.hasCrc = (block.flags & kFileSectorCrc) != 0;
  const std::uint64_t entries = tableEntryCount(block, sectorSize);
  if (entries * 4 > stored.size()) return Status::kCorrupt;
  table.offsets.resize(static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < table.offsets.size(); ++i) {
    table.offsets[i] = loadLittle32(stored.data() + 4 * i);
  }
  // The first sector may not begin before byte (sectors + 1) * 4; for 3 sectors that is 16, so a
  // first offset of 4 fails.
  if (table.offsets[0] < (table.sectors + 1) * 4) return Status::kCorrupt;
  // Neighbouring entries may be equal, giving an empty span; because entries never fall, bounding
  // only the last entry below keeps every span inside stored.
  for (std::size_t i = 1; i < table.offsets.size(); ++i) {
    if (table.offsets[i] < table.offsets[i - 1]) return Status::kCorrupt;
  }
  if (table.offsets.back() > stored.size()) return Status::kCorrupt;
  return Status::kOk;
}

enum class Direction { kEncrypt, kDecrypt };

void crypt(Direction direction, std::uint8_t* bytes, std::size_t size, std::uint32_t key) {
  if (direction == Direction::kEncrypt) {
    encryptBytes(bytes, size, key);
  } else {
    decryptBytes(bytes, size, key);
  }
}

// Walks the stored bytes by shape and applies the cipher in place. A single unit uses key; plain
// sectors at sectorSize strides and packed sectors over their table spans use key + i; the packed
// table uses key - 1. Unsigned arithmetic wraps, so key 0 puts the table under 0xFFFFFFFF.
Status cryptStored(Direction direction, std::vector<std::uint8_t>& stored, const BlockEntry& block,
                   std::uint32_t sectorSize, std::uint32_t key) {
  if (block.fileSize == 0) return Status::kOk;  // an empty file stores nothing worth a key
  switch (shapeOf(block)) {
    case Shape::kSingleUnit:
      crypt(direction, stored.data(), stored.size(), key);
      return Status::kOk;
    case Shape::kPlainSectors: {
      if (stored.size() < block.fileSize) return Status::kCorrupt;
      const std::uint64_t sectors = sectorCount(block, sectorSize);
      for (std::uint64_t i = 0; i < sectors; ++i) {
        crypt(direction, stored.data() + i * sectorSize, sectorLength(block, sectorSize, i),
              key + static_cast<std::uint32_t>(i));
      }
      return Status::kOk;
    }
    case Shape::kPackedSectors: {
      const std::uint64_t entries = tableEntryCount(block, sectorSize);
      if (entries * 4 > stored.size()) return Status::kCorrupt;
      const std::size_t tableBytes = static_cast<std::size_t>(entries * 4);
      // The bounds come from the plaintext table: decrypt it first, encrypt it last.
      if (direction == Direction::kDecrypt) crypt(direction, stored.data(), tableBytes, key - 1);
      SectorTable table;
      const Status status = readSectorTable(stored, block, sectorSize, table);
      if (status != Status::kOk) return status;
      // The loop stops at table.sectors, so the span between the last two entries, the CRC block,
      // is left untouched.
      for (std::uint64_t i = 0; i < table.sectors; ++i) {
        crypt(direction, stored.data() + table.offsets[i], table.offsets[i + 1] - table.offsets[i],
              key + static_cast<std::uint32_t>(i));
      }
      if (direction == Direction::kEncrypt) crypt(direction, stored.data(), tableBytes, key - 1);
      return Status::kOk;
    }
  }
  return Status::kCorrupt;
}

// Decodes one unit (a packed sector, or a whole single-unit file) whose stored form is shorter
// than its decoded length: a type byte, then the compressed data.
Status inflateUnit(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                   std::size_t outLength, std::uint32_t flags) {
  if (!(flags & kFileCompress)) return Status::kUnsupported;  // imploded data has no type byte
  if (inLength < 1) return Status::kCorrupt;
  if (in[0] != kCompressionZlib) return Status::kUnsupported;
  // produced starts as the buffer capacity, and uncompress overwrites it with the bytes written. A
  // stream that needs more room than outLength fails, and one that ends early leaves produced
  // short, so both give kCorrupt.
  uLongf produced = static_cast<uLongf>(outLength);
  const int result = uncompress(out, &produced, in + 1, static_cast<uLong>(inLength - 1));
  if (result != Z_OK || produced != outLength) return Status::kCorrupt;
  return Status::kOk;
}

// A packed unit is raw when it is not shorter than its decoded length; a longer one carries
// slack that is ignored.
Status decodeUnit(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                  std::size_t outLength, std::uint32_t flags) {
  // The shorter-means-compressed rule matches encodeFile, which keeps the packed form only when
  // the type byte plus data is below the sector length. A 4096-byte sector stored in 4096 or 4100
  // bytes is copied, using only its first 4096 bytes; one stored in 900 bytes is inflated.
  if (inLength < outLength) return inflateUnit(in, inLength, out, outLength, flags);
  if (outLength != 0) std::memcpy(out, in, outLength);
  return Status::kOk;
}

// The CRC block spans offsets[sectors] to offsets[sectors + 1], which readSectorTable has put in
// order, so its length cannot underflow. It is a unit like a sector, may itself be deflated, and
// decodes to 4 bytes per sector.
Status checkSectorCrcs(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                       const SectorTable& table) {
  const std::uint32_t crcStart = table.offsets[table.sectors];
  const std::uint32_t crcLength = table.offsets[table.sectors + 1] - crcStart;
  if (crcLength == 0 || table.sectors == 0) return Status::kOk;  // CRCs announced, none stored
  std::vector<std::uint8_t> crcs(static_cast<std::size_t>(table.sectors * 4));
  const Status status =
      decodeUnit(stored.data() + crcStart, crcLength, crcs.data(), crcs.size(), block.flags);
  if (status != Status::kOk) return status;
  for (std::uint64_t i = 0; i < table.sectors; ++i) {
    const std::uint32_t expected = loadLittle32(crcs.data() + 4 * i);
    if (expected == 0) continue;  // writers leave 0 for a sector they did not sum
    // The sum covers each sector's stored, still compressed bytes and is seeded with 0, not with
    // zlib's usual starting value of 1.
    const std::uint32_t actual = static_cast<std::uint32_t>(
        adler32(0, stored.data() + table.offsets[i], table.offsets[i + 1] - table.offsets[i]));
    if (actual != expected) return Status::kCorrupt;
  }
  return Status::kOk;
}

}  // namespace

Status checkBlockPlausible(const BlockEntry& block, std::uint32_t sectorSize,
                           std::uint64_t availableBytes) {
  if (!(block.flags & kFileExists) || (block.flags & kFileDeleteMarker)) {
    return Status::kNotFound;
  }
  if (block.flags & kFilePatch) return Status::kUnsupported;
  if (sectorSize == 0) return Status::kCorrupt;
  // The sum is taken in 64 bits, so a storedSize near 0xFFFFFFF0 cannot wrap. Position 9000 with
  // 1001 bytes ends at 10001 and fails against 10000 available bytes.
  if (static_cast<std::uint64_t>(block.position) + block.storedSize > availableBytes) {
    return Status::kCorrupt;
  }
  // A compressed block may decode to at most storedSize * 1040 + 1040 bytes, which is 105040 for
  // 100 stored bytes; an uncompressed block may decode to no more than its stored size.
  const std::uint64_t maxFileSize = (block.flags & kFileCompressedAny)
                                        ? block.storedSize * kMaxExpansion + kMaxExpansion
                                        : block.storedSize;
  if (block.fileSize > maxFileSize) return Status::kCorrupt;
  return Status::kOk;
}

Status decryptStored(std::vector<std::uint8_t>& stored, const BlockEntry& block,
                     std::uint32_t sectorSize, std::uint32_t key) {
  return cryptStored(Direction::kDecrypt, stored, block, sectorSize, key);
}

Status encryptStored(std::vector<std::uint8_t>& stored, const BlockEntry& block,
                     std::uint32_t sectorSize, std::uint32_t key) {
  return cryptStored(Direction::kEncrypt, stored, block, sectorSize, key);
}

Status decodeStored(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                    std::uint32_t sectorSize, std::vector<std::uint8_t>& decoded) {
  // Sizes the output to fileSize, zero-filled, before decoding into it; on an error the vector
  // keeps that size with whatever was written so far.
  decoded.assign(block.fileSize, 0);
  return decodeStoredInto(stored, block, sectorSize, decoded.data());
}

Status decodeStoredInto(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                        std::uint32_t sectorSize, std::uint8_t* decoded) {
  // Empty files return before the shape switch, so a packed block with fileSize 0 needs no offset
  // table, which matches what encodeFile writes for size 0.
  if (block.fileSize == 0) return Status::kOk;
  switch (shapeOf(block)) {
    case Shape::kSingleUnit:
      if (!(block.flags & kFileCompressedAny)) {
        if (stored.size() < block.fileSize) return Status::kCorrupt;
        std::memcpy(decoded, stored.data(), block.fileSize);
        return Status::kOk;
      }
      return decodeUnit(stored.data(), stored.size(), decoded, block.fileSize, block.flags);
    case Shape::kPlainSectors:
      // Plain sectors are contiguous and uncompressed, so their concatenation is the file and one
      // copy decodes every sector at once.
      if (stored.size() < block.fileSize) return Status::kCorrupt;
      std::memcpy(decoded, stored.data(), block.fileSize);
      return Status::kOk;
    case Shape::kPackedSectors: {
      SectorTable table;
      Status status = readSectorTable(stored, block, sectorSize, table);
      if (status != Status::kOk) return status;
      if (table.hasCrc) {
        status = checkSectorCrcs(stored, block, table);
        if (status != Status::kOk) return status;
      }
      for (std::uint64_t i = 0; i < table.sectors; ++i) {
        // Sector i writes sectorLength bytes at i * sectorSize; with 10000 bytes in 4096-byte
        // sectors, the last call writes 1808 bytes at 8192, so the output needs exactly fileSize
        // bytes.
        status =
            decodeUnit(stored.data() + table.offsets[i], table.offsets[i + 1] - table.offsets[i],
                       decoded + i * sectorSize, sectorLength(block, sectorSize, i), block.flags);
        if (status != Status::kOk) return status;
      }
      return Status::kOk;
    }
  }
  return Status::kCorrupt;
}

Status encodeFile(const std::uint8_t* data, std::uint32_t size, std::uint32_t sectorSize,
                  const EncodeOptions& options, std::vector<std::uint8_t>& stored,
                  BlockEntry& block) {
  if (sectorSize == 0 || options.level < 1 || options.level > 9) {
    return Status::kInvalidArgument;
  }
  block.fileSize = size;
  block.flags = kFileExists;
  if (!options.compress) {
    stored.assign(data, data + size);
    block.storedSize = size;
    return Status::kOk;
  }
  block.flags |= kFileCompress;
  if (size == 0) {  // no sectors, and no offset table either
    stored.clear();
    block.storedSize = 0;
    return Status::kOk;
  }
  const std::uint64_t sectors = sectorCount(block, sectorSize);
  const std::size_t tableBytes = static_cast<std::size_t>((sectors + 1) * 4);
  stored.assign(tableBytes, 0);
  // compressBound gives zlib's worst-case output for a full sector, so one scratch buffer holds
  // the packed form of any sector.
  std::vector<std::uint8_t> packed(compressBound(sectorSize));
  for (std::uint64_t i = 0; i < sectors; ++i) {
    if (stored.size() > UINT32_MAX) return Status::kInvalidArgument;
    storeLittle32(stored.data() + 4 * i, static_cast<std::uint32_t>(stored.size()));
    const std::uint8_t* sector = data + i * sectorSize;
    const std::uint32_t length = sectorLength(block, sectorSize, i);
    uLongf packedLength = static_cast<uLongf>(packed.size());
    const int result = compress2(packed.data(), &packedLength, sector, length, options.level);
    if (result != Z_OK) return Status::kIoError;
    // The packed form is kept only if, with its type byte, it is strictly shorter than the sector.
    // A 4096-byte sector that packs to 4095 bytes would need 4096 and is stored raw, which keeps
    // decodeUnit's length rule unambiguous.
    if (packedLength + 1 < length) {
      stored.push_back(kCompressionZlib);
      stored.insert(stored.end(), packed.data(), packed.data() + packedLength);
    } else {
      stored.insert(stored.end(), sector, sector + length);
    }
  }
  if (stored.size() > UINT32_MAX) return Status::kInvalidArgument;
  storeLittle32(stored.data() + 4 * sectors, static_cast<std::uint32_t>(stored.size()));
  block.storedSize = static_cast<std::uint32_t>(stored.size());
  return Status::kOk;
}

std::optional<std::uint32_t> sectorTableSize(const BlockEntry& block, std::uint32_t sectorSize) {
  if (shapeOf(block) != Shape::kPackedSectors || block.fileSize == 0) return std::nullopt;
  const std::uint64_t bytes = tableEntryCount(block, sectorSize) * 4;
  if (bytes > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

}  // namespace qf::mpq
