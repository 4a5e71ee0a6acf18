// Opening an archive: the header search, the two tables, the listfile; and the operations on
// the tables held in memory. Writing the archive back lives in archive_commit.cpp.
#include "archive.h"

#include <algorithm>

#include "crypto.h"
#include "file_codec.h"
#include "listfile.h"

namespace qf::mpq {
namespace {

// The offset within a chunk restarts at 0 for each chunk. Chunk starts therefore stay on the
// search grid only because the chunk size is a multiple of the step.
constexpr std::size_t kHeaderScanChunk = 64 * 1024;  // a multiple of the search step
constexpr std::size_t kMaxNameLength = 1024;

// Packs the two name hashes into one 64-bit key for `names_` and `listed_`.
std::uint64_t namePair(std::uint32_t name1, std::uint32_t name2) {
  return static_cast<std::uint64_t>(name1) << 32 | name2;
}

std::uint64_t namePairOf(std::string_view name) {
  return namePair(hashString(name, HashType::kNameA), hashString(name, HashType::kNameB));
}

// Zero is excluded explicitly, because `0 & (0 - 1)` is also 0.
bool isPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Parses and checks a header at `offset`. The version 2 fields count only when the header says
// version 1 (the second format) and is long enough; a version 0 header of any stated size is
// read as the first format, as the game reads maps whose header size field is junk.
Status parseHeader(const std::uint8_t* bytes, std::size_t available, std::uint64_t offset,
                   std::uint64_t fileSize, Header& header) {
  // The 32-byte first-format header is the minimum, so every field read below is in bounds.
  if (available < kHeaderSizeV1) return Status::kCorrupt;
  header.headerSize = loadLittle32(bytes + 4);
  header.archiveSize = loadLittle32(bytes + 8);
  header.formatVersion = loadLittle16(bytes + 12);
  header.sectorSizeShift = loadLittle16(bytes + 14);
  header.hashTablePosition = loadLittle32(bytes + 16);
  header.blockTablePosition = loadLittle32(bytes + 20);
  header.hashTableEntries = loadLittle32(bytes + 24);
  header.blockTableEntries = loadLittle32(bytes + 28);
  // With format 1, a stated size of at least the second-format size and enough bytes read, the
  // extra fields count. A format 0 header stating a size of 44 is still read as 32 bytes.
  if (header.formatVersion >= 1 && header.headerSize >= kHeaderSizeV2 &&
      available >= kHeaderSizeV2) {
    const std::uint32_t highBlockTableLow = loadLittle32(bytes + 32);
    const std::uint32_t highBlockTableHigh = loadLittle32(bytes + 36);
    // A non-zero high block table position makes the header unsupported rather than corrupt, so
    // the search in `locateHeader` keeps trying later candidates.
    if (highBlockTableLow != 0 || highBlockTableHigh != 0) return Status::kUnsupported;
    // These 16-bit values become bits 32 to 47 of the two table positions.
    header.hashTablePosition |= static_cast<std::uint64_t>(loadLittle16(bytes + 40)) << 32;
    header.blockTablePosition |= static_cast<std::uint64_t>(loadLittle16(bytes + 42)) << 32;
  }
  if (header.sectorSizeShift > kMaxSectorSizeShift) return Status::kCorrupt;
  // The hash table size must be a power of two, because `findSlot` and `freeSlotFor` wrap with
  // `size - 1` as a mask.
  if (!isPowerOfTwo(header.hashTableEntries) || header.hashTableEntries > kMaxTableEntries) {
    return Status::kCorrupt;
  }
  if (header.blockTableEntries > kMaxTableEntries) return Status::kCorrupt;
  // This cannot underflow: `tryHeaderAt`, the only caller, rejects an offset at or past the end of
  // the file. Table positions are relative to the header.
  const std::uint64_t archiveBytes = fileSize - offset;
  // `position <= archiveBytes` is tested first, so the subtraction after it cannot wrap. The
  // product is taken in 64 bits.
  const auto fits = [&](std::uint64_t position, std::uint32_t entries) {
    return position <= archiveBytes &&
           static_cast<std::uint64_t>(entries) * kTableEntrySize <= archiveBytes - position;
  };
  if (!fits(header.hashTablePosition, header.hashTableEntries) ||
      !fits(header.blockTablePosition, header.blockTableEntries)) {
    return Status::kCorrupt;
  }
  return Status::kOk;
}

}  // namespace

Archive::Archive(FileSystem& fileSystem, std::string path)
    : fileSystem_(fileSystem), path_(std::move(path)) {}

Archive::~Archive() = default;

// `archive` is assigned only on success. On any failure it keeps its old value and the partly
// opened archive is destroyed.
Status Archive::openForUpdate(const std::string& path, std::unique_ptr<Archive>& archive,
                              FileSystem& fileSystem) {
  if (path.empty()) return Status::kNotFound;
  std::unique_ptr<Archive> opened(new Archive(fileSystem, path));
  Status status = fileSystem.openForUpdate(path, opened->source_);
  if (status != Status::kOk) return status;
  status = opened->load();
  if (status != Status::kOk) return status;
  archive = std::move(opened);
  return Status::kOk;
}

// Clears the tables and the changed flag first, then fills them from the file. A failed load
// leaves them partly filled.
Status Archive::load() {
  hashTable_.clear();
  blocks_.clear();
  changed_ = false;
  const std::uint64_t fileSize = source_->size();
  Status status = locateHeader(fileSize);
  if (status != Status::kOk) return status;
  // All table and block positions are relative to `archiveOffset_`, so later size checks use the
  // bytes from the header onward.
  archiveBytes_ = fileSize - archiveOffset_;
  sectorSize_ = kSectorSizeBase << header_.sectorSizeShift;

  std::vector<std::uint8_t> bytes;
  // The same `bytes` vector is resized and reused for the block table below.
  status = readTable(header_.hashTablePosition, header_.hashTableEntries, hashTableKey(), bytes);
  if (status != Status::kOk) return status;
  // `parseHeader` already checked that the table fits in the file, so this resize is bounded by
  // `kMaxTableEntries`.
  hashTable_.resize(header_.hashTableEntries);
  for (std::size_t i = 0; i < hashTable_.size(); ++i) {
    const std::uint8_t* entry = bytes.data() + i * kTableEntrySize;
    hashTable_[i] = HashEntry{loadLittle32(entry), loadLittle32(entry + 4), loadLittle16(entry + 8),
                              loadLittle16(entry + 10), loadLittle32(entry + 12)};
  }
  status = readTable(header_.blockTablePosition, header_.blockTableEntries, blockTableKey(), bytes);
  if (status != Status::kOk) return status;
  blocks_.resize(header_.blockTableEntries);
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const std::uint8_t* entry = bytes.data() + i * kTableEntrySize;
    blocks_[i].entry = BlockEntry{loadLittle32(entry), loadLittle32(entry + 4),
                                  loadLittle32(entry + 8), loadLittle32(entry + 12)};
  }
  // A slot whose block lies beyond the block table names nothing anyone can read. It is taken as
  // deleted: blocks added later go behind the table, and the slot must not come to name one of
  // them. Probes still walk past it, as they did.
  for (HashEntry& entry : hashTable_) {
    // Empty and deleted slots are left alone. Only live slots with an out-of-range block become
    // deleted, which keeps them on probe paths but lets `freeSlotFor` reuse them.
    if (!entry.isEmpty() && !entry.isDeleted() && entry.blockIndex >= blocks_.size()) {
      entry = HashEntry{};
      entry.blockIndex = kHashSlotDeleted;
    }
  }
  // This must follow the table loads, because it looks the listfile up with `findSlot` and reads
  // it.
  loadListfile();
  return Status::kOk;
}

// Tries every 512-byte step. A user data block there points at the header; a header that
// fails its checks does not stop the search, but decides the result if nothing better is found.
Status Archive::locateHeader(std::uint64_t fileSize) {
  Status result = Status::kNotAnArchive;
  std::vector<std::uint8_t> chunk;
  std::uint8_t header[kHeaderSizeV2];
  // Checks a single candidate offset. `kCorrupt` means "not a usable header here", so the scan can
  // go on.
  const auto tryHeaderAt = [&](std::uint64_t offset) {
    if (offset >= fileSize) return Status::kCorrupt;
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof header, fileSize - offset));
    if (!source_->readAt(offset, header, available)) return Status::kIoError;
    // A user data block may point anywhere, so its target must also carry the header signature.
    if (available < 4 || loadLittle32(header) != kHeaderSignature) return Status::kCorrupt;
    const Status status = parseHeader(header, available, offset, fileSize, header_);
    // `header_` is overwritten even by failed candidates. `archiveOffset_` is set only when the
    // header passes.
    if (status == Status::kOk) archiveOffset_ = offset;
    return status;
  };
  for (std::uint64_t chunkStart = 0; chunkStart < fileSize; chunkStart += kHeaderScanChunk) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderScanChunk, fileSize - chunkStart));
    chunk.resize(length);
    if (!source_->readAt(chunkStart, chunk.data(), length)) return Status::kIoError;
    // The signature is read only when all four of its bytes lie inside the chunk.
    for (std::size_t at = 0; at + 4 <= length; at += kHeaderSearchStep) {
      const std::uint32_t signature = loadLittle32(chunk.data() + at);
      std::uint64_t candidate = chunkStart + at;
      if (signature == kUserDataSignature) {
        std::uint8_t userData[kUserDataHeaderSize];
        // A user data block cut off by the end of the file, or one that cannot be read, is skipped
        // rather than treated as an error.
        if (candidate + sizeof userData > fileSize ||
            !source_->readAt(candidate, userData, sizeof userData)) {
          continue;
        }
        // The field at byte 8 is the header's distance from the user data block, so the candidate
        // moves forward by that much.
        candidate += loadLittle32(userData + 8);
      } else if (signature != kHeaderSignature) {
        continue;
      }
      const Status status = tryHeaderAt(candidate);
      // A good header or a read error ends the search at once. Any other failure is remembered,
      // and the scan continues.
      if (status == Status::kOk || status == Status::kIoError) return status;
      // The last failing candidate decides the result. With no candidate at all, the result stays
      // `kNotAnArchive`.
      result = status;
    }
  }
  return result;
}

Status Archive::readTable(std::uint64_t position, std::uint32_t entries, std::uint32_t key,
                          std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(entries) * kTableEntrySize);
  // A table with zero entries is not read. Decrypting zero bytes leaves the empty vector as it is.
  if (!bytes.empty() && !source_->readAt(archiveOffset_ + position, bytes.data(), bytes.size())) {
    return Status::kIoError;
  }
  decryptBytes(bytes.data(), bytes.size(), key);
  return Status::kOk;
}

void Archive::loadListfile() {
  // An archive with no listfile counts as fully known. Only a listfile that exists but cannot be
  // read marks the names as unknown.
  listfileNamesKnown_ = true;
  if (!findSlot(kListfileName)) return;
  std::vector<std::uint8_t> content;
  if (readFile(kListfileName, content) != Status::kOk) {
    listfileNamesKnown_ = false;
    return;
  }
  // Listfile names are remembered whether or not a file of that name exists, so `listedNames`
  // filters them with `contains`.
  for (const std::string& name : parseListfile(content)) rememberName(name, true);
}

void Archive::rememberName(std::string_view name, bool listed) {
  const std::uint64_t pair = namePairOf(name);
  names_[pair] = std::string(name);
  // `listed_` keeps `listOrder_` free of duplicates, in the order names were first listed. Names
  // found only by reading are mapped, but not listed.
  if (listed && listed_.insert(pair).second) listOrder_.emplace_back(name);
}

// Returns a pointer into `names_`. An insertion into that map may move or invalidate it, depending
// on the map type.
const std::string* Archive::knownName(const HashEntry& entry) const {
  const auto found = names_.find(namePair(entry.name1, entry.name2));
  return found == names_.end() ? nullptr : &found->second;
}

// Walks the probe path from the name's start slot to the first empty slot. Of several entries
// for the name (one per locale) the neutral one wins.
std::optional<std::uint32_t> Archive::findSlot(std::string_view name) const {
  if (hashTable_.empty()) return std::nullopt;
  // `hashTableEntries` is a power of two, so the mask is `size - 1`; for 4096 slots the mask is
  // 4095.
  const std::uint32_t mask = static_cast<std::uint32_t>(hashTable_.size()) - 1;
  const std::uint32_t start = hashString(name, HashType::kTableOffset) & mask;
  const std::uint32_t name1 = hashString(name, HashType::kNameA);
  const std::uint32_t name2 = hashString(name, HashType::kNameB);
  std::optional<std::uint32_t> otherLocale;
  // At most one full pass over the table, so a table with no empty slot still ends.
  for (std::uint32_t step = 0; step <= mask; ++step) {
    const std::uint32_t slot = (start + step) & mask;
    const HashEntry& entry = hashTable_[slot];
    // An empty slot ends the probe path. A deleted slot only gets skipped, so entries placed
    // behind it stay reachable.
    if (entry.isEmpty()) break;
    if (entry.isDeleted() || entry.name1 != name1 || entry.name2 != name2) continue;
    if (entry.blockIndex >= blocks_.size()) continue;
    const std::uint32_t flags = blocks_[entry.blockIndex].entry.flags;
    // A block without the exists flag, or with the delete marker, hides its name even though the
    // slot is live.
    if (!(flags & kFileExists) || (flags & kFileDeleteMarker)) continue;
    // A locale 0 entry is returned at once. Otherwise the first live entry for another locale is
    // kept as the fallback.
    if (entry.locale == 0) return slot;
    if (!otherLocale) otherLocale = slot;
  }
  return otherLocale;
}

// Returns the first empty or deleted slot on the name's probe path. It does not check whether the
// name is already present; `addFile` does that first.
std::optional<std::uint32_t> Archive::freeSlotFor(std::string_view name) const {
  if (hashTable_.empty()) return std::nullopt;
  const std::uint32_t mask = static_cast<std::uint32_t>(hashTable_.size()) - 1;
  const std::uint32_t start = hashString(name, HashType::kTableOffset) & mask;
  for (std::uint32_t step = 0; step <= mask; ++step) {
    const std::uint32_t slot = (start + step) & mask;
    if (hashTable_[slot].isEmpty() || hashTable_[slot].isDeleted()) return slot;
  }
  return std::nullopt;
}

bool Archive::contains(std::string_view name) const {
  return isOpen() && findSlot(name).has_value();
}

Status Archive::readStored(const Block& block, std::vector<std::uint8_t>& stored) {
  // A block added in this session still has its encoded bytes in memory and no place in the file
  // yet.
  if (block.pending) {
    stored = block.data;
    return Status::kOk;
  }
  // The entry is checked before any bytes are read, so its position and stored size stay within
  // the archive.
  const Status status = checkBlockPlausible(block.entry, sectorSize_, archiveBytes_);
  if (status != Status::kOk) return status;
  stored.resize(block.entry.storedSize);
  if (!stored.empty() &&
      !source_->readAt(archiveOffset_ + block.entry.position, stored.data(), stored.size())) {
    return Status::kIoError;
  }
  return Status::kOk;
}

Status Archive::decodeBlock(const Block& block, std::string_view name,
                            std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> stored;
  const Status status = prepareStored(block, name, stored);
  if (status != Status::kOk) return status;
  return decodeStored(stored, block.entry, sectorSize_, content);
}

Status Archive::prepareStored(const Block& block, std::string_view name,
                              std::vector<std::uint8_t>& stored) {
  Status status = readStored(block, stored);
  if (status != Status::kOk) return status;
  // A pending block is checked as if it sat at position 0 in a space the size of its own data. Its
  // encrypted flag was set only after encoding, so its bytes are not decrypted.
  if (block.pending) {
    BlockEntry unplaced = block.entry;
    unplaced.position = 0;
    status = checkBlockPlausible(unplaced, sectorSize_, stored.size());
    if (status != Status::kOk) return status;
  } else if (block.entry.flags & kFileEncrypted) {
    // The file key is derived from the name and the block entry, so an encrypted file can be read
    // only under its real name.
    status = decryptStored(stored, block.entry, sectorSize_, fileKeyFor(name, block.entry));
    if (status != Status::kOk) return status;
  }
  return Status::kOk;
}

Status Archive::readFile(std::string_view name, std::vector<std::uint8_t>& content) {
  if (!isOpen()) return Status::kInvalidArgument;
  const std::optional<std::uint32_t> slot = findSlot(name);
  if (!slot) return Status::kNotFound;
  const Status status = decodeBlock(blocks_[hashTable_[*slot].blockIndex], name, content);
  // A successful read records the name in `names_`, but not in the listed order.
  if (status == Status::kOk) rememberName(name, false);
  return status;
}

Status Archive::fileSize(std::string_view name, std::uint32_t& size) const {
  if (!isOpen()) return Status::kInvalidArgument;
  const std::optional<std::uint32_t> slot = findSlot(name);
  if (!slot) return Status::kNotFound;
  // The size comes from the block entry alone; no file data is read or checked.
  size = blocks_[hashTable_[*slot].blockIndex].entry.fileSize;
  return Status::kOk;
}

Status Archive::readFileInto(std::string_view name, std::uint8_t* destination,
                             std::uint32_t capacity) {
  if (!isOpen()) return Status::kInvalidArgument;
  const std::optional<std::uint32_t> slot = findSlot(name);
  if (!slot) return Status::kNotFound;
  const Block& block = blocks_[hashTable_[*slot].blockIndex];
  // The stated file size is checked against `capacity` before anything is decoded into
  // `destination`.
  if (block.entry.fileSize > capacity) return Status::kInvalidArgument;
  std::vector<std::uint8_t> stored;
  Status status = prepareStored(block, name, stored);
  if (status == Status::kOk)
    status = decodeStoredInto(stored, block.entry, sectorSize_, destination);
  if (status == Status::kOk) rememberName(name, false);
  return status;
}

Status Archive::deleteFile(std::string_view name) {
  if (!isOpen()) return Status::kInvalidArgument;
  const std::optional<std::uint32_t> slot = findSlot(name);
  if (!slot) return Status::kNotFound;
  // The slot is marked deleted, not empty, so that probes for other names that passed through it
  // still reach them. The block stays in `blocks_`.
  HashEntry deleted;
  deleted.blockIndex = kHashSlotDeleted;
  hashTable_[*slot] = deleted;
  changed_ = true;
  return Status::kOk;
}

Status Archive::addFile(std::string_view name, const std::vector<std::uint8_t>& content,
                        const AddOptions& options) {
  if (!isOpen()) return Status::kInvalidArgument;
  // The content size must fit in the 32-bit sizes of the block entry.
  if (name.empty() || name.size() > kMaxNameLength || content.size() > UINT32_MAX) {
    return Status::kInvalidArgument;
  }
  // `fixKey` changes only the encryption key, so it is refused without encryption.
  if (options.fixKey && !options.encrypt) return Status::kInvalidArgument;
  if (blocks_.size() >= kMaxTableEntries) return Status::kTableFull;
  const std::optional<std::uint32_t> existing = findSlot(name);
  if (existing && !options.replace) return Status::kAlreadyExists;
  // On replace, the existing slot is reused and its locale and platform are kept. The old block
  // stays in `blocks_`, unreferenced.
  const std::optional<std::uint32_t> slot = existing ? existing : freeSlotFor(name);
  if (!slot) return Status::kTableFull;

  Block block;
  block.pending = true;
  block.name = std::string(name);
  // The content is encoded at add time. The encryption flags are added after encoding, so the
  // bytes held in memory stay unencrypted.
  const Status status =
      encodeFile(content.data(), static_cast<std::uint32_t>(content.size()), sectorSize_,
                 EncodeOptions{options.compress, options.level}, block.data, block.entry);
  if (status != Status::kOk) return status;
  if (options.encrypt) block.entry.flags |= kFileEncrypted;
  if (options.fixKey) block.entry.flags |= kFileFixKey;
  blocks_.push_back(std::move(block));

  HashEntry& entry = hashTable_[*slot];
  if (!existing) {
    entry.locale = 0;
    entry.platform = 0;
  }
  entry.name1 = hashString(name, HashType::kNameA);
  entry.name2 = hashString(name, HashType::kNameB);
  // The new block was just appended, so its index is the last one in `blocks_`.
  entry.blockIndex = static_cast<std::uint32_t>(blocks_.size() - 1);
  rememberName(name, true);
  changed_ = true;
  return Status::kOk;
}

Status Archive::addDiskFile(const std::string& diskPath, std::string_view name,
                            const AddOptions& options) {
  if (!isOpen()) return Status::kInvalidArgument;
  std::vector<std::uint8_t> content;
  const Status status = fileSystem_.readWhole(diskPath, content);
  if (status != Status::kOk) return status;
  return addFile(name, content, options);
}

std::vector<std::string> Archive::listedNames() const {
  std::vector<std::string> names;
  for (const std::string& name : listOrder_) {
    // The listfile itself is left out, and so is any listed name that no longer resolves.
    if (name != kListfileName && contains(name)) names.push_back(name);
  }
  return names;
}

Status Archive::compact() {
  if (!isOpen()) return Status::kInvalidArgument;
  // Compacting is a commit whether or not anything changed.
  return commit();
}

Status Archive::close() {
  if (!isOpen()) return Status::kInvalidArgument;
  // The source is released even when the commit fails, so the archive is closed whatever the
  // result.
  const Status status = changed_ ? commit() : Status::kOk;
  source_.reset();
  return status;
}

}  // namespace qf::mpq
