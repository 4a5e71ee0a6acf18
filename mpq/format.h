// The on-disk layout of an MPQ archive as maps use it (format version 1, with the version 2
// header fields tolerated). Everything on disk is little-endian; these helpers are the only
// place that turns bytes into numbers and back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::mpq {

inline constexpr std::uint32_t kHeaderSignature = 0x1A51504D;    // "MPQ\x1A"
inline constexpr std::uint32_t kUserDataSignature = 0x1B51504D;  // "MPQ\x1B", points at the header
inline constexpr std::uint32_t kHeaderSizeV1 = 32;
inline constexpr std::uint32_t kHeaderSizeV2 = 44;  // adds the high 16 bits of the table offsets
inline constexpr std::uint32_t kHeaderSearchStep = 512;  // a header only ever starts at n * 512
inline constexpr std::uint32_t kUserDataHeaderSize = 16;
inline constexpr std::uint32_t kTableEntrySize = 16;   // hash and block table entries alike
inline constexpr std::uint32_t kSectorSizeBase = 512;  // sector size = 512 << sector size shift
// Sectors beyond 16 MiB appear in no real archive; refusing them keeps every allocation sane.
inline constexpr std::uint32_t kMaxSectorSizeShift = 15;
// A table of more than 2^20 entries (16 MiB) is damage, not a map.
inline constexpr std::uint32_t kMaxTableEntries = 1u << 20;

// Block flags.
inline constexpr std::uint32_t kFileImplode = 0x00000100;   // sectors imploded, no type byte
inline constexpr std::uint32_t kFileCompress = 0x00000200;  // sectors start with a type byte
inline constexpr std::uint32_t kFileEncrypted = 0x00010000;
inline constexpr std::uint32_t kFileFixKey = 0x00020000;  // key mixed with position and size
inline constexpr std::uint32_t kFilePatch = 0x00100000;
inline constexpr std::uint32_t kFileSingleUnit = 0x01000000;    // one unit, no sector table
inline constexpr std::uint32_t kFileDeleteMarker = 0x02000000;  // a deletion in a patch archive
inline constexpr std::uint32_t kFileSectorCrc = 0x04000000;     // one more table entry: CRCs
inline constexpr std::uint32_t kFileExists = 0x80000000;
inline constexpr std::uint32_t kFileCompressedAny = kFileImplode | kFileCompress;

// Hash table block index values that are not indexes.
inline constexpr std::uint32_t kHashSlotEmpty = 0xFFFFFFFF;    // ends every probe
inline constexpr std::uint32_t kHashSlotDeleted = 0xFFFFFFFE;  // probes walk past it

// The type byte in front of a compressed sector; we speak deflate (zlib framing) only.
inline constexpr std::uint8_t kCompressionZlib = 0x02;

struct HashEntry {
  std::uint32_t name1 = 0xFFFFFFFF;  // name hash of type kNameA
  std::uint32_t name2 = 0xFFFFFFFF;  // name hash of type kNameB
  std::uint16_t locale = 0xFFFF;
  std::uint16_t platform = 0xFFFF;
  std::uint32_t blockIndex = kHashSlotEmpty;  // or kHashSlotEmpty / kHashSlotDeleted

  bool isEmpty() const { return blockIndex == kHashSlotEmpty; }
  bool isDeleted() const { return blockIndex == kHashSlotDeleted; }
};

struct BlockEntry {
  std::uint32_t position = 0;    // of the stored data, from the start of the MPQ header
  std::uint32_t storedSize = 0;  // bytes in the archive: tables, sectors, CRCs
  std::uint32_t fileSize = 0;    // bytes once decoded
  std::uint32_t flags = 0;
};

// The header fields we read; positions are from the start of the MPQ header.
struct Header {
  std::uint32_t headerSize = kHeaderSizeV1;
  std::uint32_t archiveSize = 0;
  std::uint16_t formatVersion = 0;
  std::uint16_t sectorSizeShift = 3;
  std::uint64_t hashTablePosition = 0;
  std::uint64_t blockTablePosition = 0;
  std::uint32_t hashTableEntries = 0;
  std::uint32_t blockTableEntries = 0;
};

inline std::uint16_t loadLittle16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t loadLittle32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void storeLittle16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void storeLittle32(std::uint8_t* bytes, std::uint32_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
  bytes[2] = static_cast<std::uint8_t>(value >> 16);
  bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace qf::mpq
