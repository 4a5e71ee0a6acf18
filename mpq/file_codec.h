// A file's stored form inside the archive and back. A block is one of three shapes:
//   single unit      - the whole file as one unit, encrypted with the file key;
//   sectored, packed - a table of n+1 little-endian offsets (n+2 with sector CRCs) relative to
//                      the block start, then n sectors; the table is encrypted with key - 1 and
//                      sector i with key + i; a packed sector shorter than its decoded length
//                      starts with a compression type byte, one as long is stored raw;
//   sectored, plain  - n raw sectors back to back, sector i encrypted with key + i.
// Every sector decodes to the sector size, the last one to what is left of the file. The CRC
// block behind the sectors holds the adler32 of each stored sector after decryption; it is
// itself never encrypted, so moving a file to another key leaves it valid.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "format.h"
#include "status.h"

namespace qf::mpq {

// Whether a block could be decoded at all before anything is allocated for it: it exists,
// its stored bytes lie within `availableBytes`, and its file size is one its stored size can
// produce (deflate cannot expand more than about 1032 to 1).
Status checkBlockPlausible(const BlockEntry& block, std::uint32_t sectorSize,
                           std::uint64_t availableBytes);

// Decrypts or encrypts a stored block in place. The sector offset table is validated first;
// a table that points outside the block gives kCorrupt and leaves `stored` partly changed.
Status decryptStored(std::vector<std::uint8_t>& stored, const BlockEntry& block,
                     std::uint32_t sectorSize, std::uint32_t key);
Status encryptStored(std::vector<std::uint8_t>& stored, const BlockEntry& block,
                     std::uint32_t sectorSize, std::uint32_t key);

// Decodes an unencrypted stored block into exactly block.fileSize bytes, checking sector
// CRCs where the block has them.
Status decodeStored(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                    std::uint32_t sectorSize, std::vector<std::uint8_t>& decoded);
// The same into memory the caller holds, block.fileSize bytes at `decoded`: a reader that
// wants the file in its own buffer gets it there without a copy in between.
Status decodeStoredInto(const std::vector<std::uint8_t>& stored, const BlockEntry& block,
                        std::uint32_t sectorSize, std::uint8_t* decoded);

struct EncodeOptions {
  bool compress = true;  // deflate each sector, keeping it raw where that is not smaller
  int level = 9;         // zlib level 1-9
};

// Encodes `size` bytes as a sectored block; fills `stored` and sets the shape flags (exists,
// compress) in block.flags and the sizes. Encryption happens later, once the position is known.
Status encodeFile(const std::uint8_t* data, std::uint32_t size, std::uint32_t sectorSize,
                  const EncodeOptions& options, std::vector<std::uint8_t>& stored,
                  BlockEntry& block);

// The first encrypted word's plaintext for a packed sectored block: its offset table size.
// Empty for the other shapes, which carry no known plaintext.
std::optional<std::uint32_t> sectorTableSize(const BlockEntry& block, std::uint32_t sectorSize);

}  // namespace qf::mpq
