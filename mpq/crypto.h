// The archive's one cipher and its name hashes. Both run on a table of 1280 words made from a
// fixed seed; the name hashes pick a 256-word row of it by hash type, the cipher uses the last
// row. Tables, sector offset tables and sectors are encrypted in whole little-endian words;
// the 0-3 bytes after the last whole word are stored as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "format.h"

namespace qf::mpq {

enum class HashType : std::uint32_t {
  kTableOffset = 0,  // where a name's probe starts in the hash table
  kNameA = 1,        // first check word stored in the hash entry
  kNameB = 2,        // second check word
  kFileKey = 3,      // encryption key of a file (from its base name) or of a table
};

// Hashes a name case-insensitively, with '/' the same as '\', as the archive stores names.
std::uint32_t hashString(std::string_view text, HashType type);

// Keys of the two tables: the hashes of their fixed names.
std::uint32_t hashTableKey();
std::uint32_t blockTableKey();

// Encrypts or decrypts the whole words of `bytes` in place with `key`.
void encryptBytes(std::uint8_t* bytes, std::size_t size, std::uint32_t key);
void decryptBytes(std::uint8_t* bytes, std::size_t size, std::uint32_t key);

// The key of an archived file: the hash of its base name (after the last '\' or '/'), and for
// FIX_KEY files that value plus the block's position, exclusive-or its file size.
std::uint32_t fileKeyFor(std::string_view archivedName, const BlockEntry& block);

// Moves a FIX_KEY file's key from the block's old position to `newPosition`.
std::uint32_t moveFixedKey(std::uint32_t oldKey, std::uint32_t oldPosition,
                           std::uint32_t newPosition, std::uint32_t fileSize);

// Recovers the file key of a sectored, compressed, encrypted file whose name is unknown. The
// first word of its offset table must decrypt to the table's own size, which leaves one
// candidate per value of the key's low byte; the second word, which must lie within one sector
// of the first, picks the right one. Empty when no candidate fits.
std::optional<std::uint32_t> detectFileKey(const std::uint8_t* encryptedTable,
                                           std::uint32_t tableSize, std::uint32_t sectorSize,
                                           std::uint32_t storedSize);

}  // namespace qf::mpq
