/*
 * Builds one 1280-word table at compile time and runs both the name hashes and a word-wise stream
 * cipher from it. hashString reads a 256-word row chosen by hash type, while the cipher reads the
 * row at 0x400, indexed by the current key's low byte, and chains its seed through each plaintext
 * word. fileKeyFor and moveFixedKey derive and shift per-file keys, and detectFileKey inverts the
 * first cipher step to recover a key it is not given.
 */
#include "crypto.h"

#include <array>

namespace qf::mpq {
namespace {

constexpr std::size_t kCryptTableSize = 0x500;
constexpr std::size_t kCipherRow = 0x400;  // the row the cipher draws from
constexpr std::uint32_t kCipherSeed = 0xEEEEEEEE;

// Five interleaved rows of 256 words from a linear congruential generator: word index1 +
// 0x100 * i is the i-th pair of draws made for index1.
constexpr std::array<std::uint32_t, kCryptTableSize> makeCryptTable() {
  std::array<std::uint32_t, kCryptTableSize> table{};
  std::uint32_t seed = 0x00100001;
  for (std::size_t index1 = 0; index1 < 0x100; ++index1) {
    // index2 steps by 0x100, so the pass for index1 = 2 fills words 2, 0x102, 0x202, 0x302 and
    // 0x402, one per row.
    for (std::size_t index2 = index1, i = 0; i < 5; ++i, index2 += 0x100) {
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const std::uint32_t high = (seed & 0xFFFF) << 16;
      seed = (seed * 125 + 3) % 0x2AAAAB;
      const std::uint32_t low = seed & 0xFFFF;
      table[index2] = high | low;
    }
  }
  return table;
}

constexpr std::array<std::uint32_t, kCryptTableSize> kCryptTable = makeCryptTable();

// Only ASCII a-z are folded; bytes from 0x80 up pass through unchanged.
std::uint8_t normaliseNameByte(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  if (byte == '/') return '\\';
  return byte;
}

// One step of the key schedule: a rotate-like mix that never repeats a short cycle.
std::uint32_t nextKey(std::uint32_t key) { return ((~key << 0x15) + 0x11111111) | (key >> 0x0B); }

}  // namespace

std::uint32_t hashString(std::string_view text, HashType type) {
  std::uint32_t seed1 = 0x7FED7FED;
  std::uint32_t seed2 = 0xEEEEEEEE;
  // kFileKey (3) gives row 0x300, so the byte 'A' reads kCryptTable[0x341].
  const std::size_t row = static_cast<std::size_t>(type) << 8;
  for (const char c : text) {
    const std::uint32_t byte = normaliseNameByte(static_cast<std::uint8_t>(c));
    seed1 = kCryptTable[row + byte] ^ (seed1 + seed2);
    seed2 = byte + seed1 + seed2 + (seed2 << 5) + 3;
  }
  return seed1;
}

std::uint32_t hashTableKey() { return hashString("(hash table)", HashType::kFileKey); }
std::uint32_t blockTableKey() { return hashString("(block table)", HashType::kFileKey); }

void encryptBytes(std::uint8_t* bytes, std::size_t size, std::uint32_t key) {
  std::uint32_t seed = kCipherSeed;
  // Each pass needs four bytes left, so a size below 4 changes nothing and the trailing 0-3 bytes
  // stay as they are.
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    seed += kCryptTable[kCipherRow + (key & 0xFF)];
    const std::uint32_t plain = loadLittle32(bytes + at);
    storeLittle32(bytes + at, plain ^ (key + seed));
    key = nextKey(key);
    // The seed is chained through the plaintext, which is why decryptBytes recovers each plain
    // word before it updates the seed.
    seed = plain + seed + (seed << 5) + 3;
  }
}

void decryptBytes(std::uint8_t* bytes, std::size_t size, std::uint32_t key) {
  std::uint32_t seed = kCipherSeed;
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    seed += kCryptTable[kCipherRow + (key & 0xFF)];
    const std::uint32_t plain = loadLittle32(bytes + at) ^ (key + seed);
    storeLittle32(bytes + at, plain);
    key = nextKey(key);
    seed = plain + seed + (seed << 5) + 3;
  }
}

std::uint32_t fileKeyFor(std::string_view archivedName, const BlockEntry& block) {
  const std::size_t slash = archivedName.find_last_of("\\/");
  const std::string_view baseName =
      slash == std::string_view::npos ? archivedName : archivedName.substr(slash + 1);
  std::uint32_t key = hashString(baseName, HashType::kFileKey);
  if (block.flags & kFileFixKey) key = (key + block.position) ^ block.fileSize;
  return key;
}

std::uint32_t moveFixedKey(std::uint32_t oldKey, std::uint32_t oldPosition,
                           std::uint32_t newPosition, std::uint32_t fileSize) {
  // Undoes fileKeyFor in 32-bit wrap-around arithmetic: name hash 0x10 at position 0x20 with size
  // 3 gives key 0x33; 0x33 ^ 3 = 0x30, minus 0x20 restores 0x10, and the next line applies the new
  // position.
  const std::uint32_t nameKey = (oldKey ^ fileSize) - oldPosition;
  return (nameKey + newPosition) ^ fileSize;
}

std::optional<std::uint32_t> detectFileKey(const std::uint8_t* encryptedTable,
                                           std::uint32_t tableSize, std::uint32_t sectorSize,
                                           std::uint32_t storedSize) {
  if (tableSize < 8) return std::nullopt;
  const std::uint32_t first = loadLittle32(encryptedTable);
  const std::uint32_t second = loadLittle32(encryptedTable + 4);
  const std::uint32_t mixed = first ^ tableSize;  // = key + seed of the first word
  // Each guess of the key's low byte fixes the first seed and so one whole candidate key; a
  // candidate whose low byte differs from the guess could not have produced that seed.
  for (std::uint32_t lowByte = 0; lowByte < 0x100; ++lowByte) {
    std::uint32_t seed = kCipherSeed + kCryptTable[kCipherRow + lowByte];
    const std::uint32_t tableKey = mixed - seed;
    if ((tableKey & 0xFF) != lowByte) continue;
    // Decrypt the second word with this candidate and see whether it is a plausible offset.
    const std::uint32_t key2 = nextKey(tableKey);
    seed = tableSize + seed + (seed << 5) + 3;
    seed += kCryptTable[kCipherRow + (key2 & 0xFF)];
    const std::uint32_t offset = second ^ (key2 + seed);
    // The first candidate whose second word lands within one sector after the table and inside the
    // stored data is taken.
    if (offset >= tableSize && offset - tableSize <= sectorSize && offset <= storedSize) {
      return tableKey + 1;  // the offset table is encrypted with the file key minus one
    }
  }
  return std::nullopt;
}

}  // namespace qf::mpq
