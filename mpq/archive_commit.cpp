// Writing an archive anew. The new file holds, in order: the bytes in front of the old MPQ
// header, a version 1 header, every block that a hash entry still points at (in block table
// order, back to back), the hash table at its old size with every entry in its old slot, and
// the block table renumbered to the surviving blocks. Slots stay where they were because the
// start slot comes from the name, and names we never learnt cannot be hashed again.
//
// A block keeps its stored bytes when it moves, with one exception: a FIX_KEY file's key
// depends on its position, so it is decrypted with the old key and encrypted with the new one.
#include <algorithm>

#include "archive.h"
#include "crypto.h"
#include "file_codec.h"
#include "listfile.h"

namespace qf::mpq {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// A deleted slot right in front of an empty one ends no probe that the empty one would not
// end, so it can become empty too; walking back from each empty slot clears every such run.
void clearDeadDeletedSlots(std::vector<HashEntry>& table) {
  const std::size_t size = table.size();
  std::vector<std::size_t> emptySlots;
  for (std::size_t slot = 0; slot < size; ++slot) {
    if (table[slot].isEmpty()) emptySlots.push_back(slot);
  }
  for (const std::size_t empty : emptySlots) {
    for (std::size_t slot = (empty + size - 1) % size; table[slot].isDeleted();
         slot = (slot + size - 1) % size) {
      table[slot] = HashEntry{};
    }
  }
}

std::vector<std::uint8_t> headerBytes(const Header& header) {
  std::vector<std::uint8_t> bytes(kHeaderSizeV1, 0);
  storeLittle32(bytes.data(), kHeaderSignature);
  storeLittle32(bytes.data() + 4, kHeaderSizeV1);
  storeLittle32(bytes.data() + 8, header.archiveSize);
  storeLittle16(bytes.data() + 12, 0);
  storeLittle16(bytes.data() + 14, header.sectorSizeShift);
  storeLittle32(bytes.data() + 16, static_cast<std::uint32_t>(header.hashTablePosition));
  storeLittle32(bytes.data() + 20, static_cast<std::uint32_t>(header.blockTablePosition));
  storeLittle32(bytes.data() + 24, header.hashTableEntries);
  storeLittle32(bytes.data() + 28, header.blockTableEntries);
  return bytes;
}

std::vector<std::uint8_t> hashTableBytes(const std::vector<HashEntry>& table) {
  std::vector<std::uint8_t> bytes(table.size() * kTableEntrySize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint8_t* entry = bytes.data() + i * kTableEntrySize;
    storeLittle32(entry, table[i].name1);
    storeLittle32(entry + 4, table[i].name2);
    storeLittle16(entry + 8, table[i].locale);
    storeLittle16(entry + 10, table[i].platform);
    storeLittle32(entry + 12, table[i].blockIndex);
  }
  encryptBytes(bytes.data(), bytes.size(), hashTableKey());
  return bytes;
}

std::vector<std::uint8_t> blockTableBytes(const std::vector<BlockEntry>& table) {
  std::vector<std::uint8_t> bytes(table.size() * kTableEntrySize);
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::uint8_t* entry = bytes.data() + i * kTableEntrySize;
    storeLittle32(entry, table[i].position);
    storeLittle32(entry + 4, table[i].storedSize);
    storeLittle32(entry + 8, table[i].fileSize);
    storeLittle32(entry + 12, table[i].flags);
  }
  encryptBytes(bytes.data(), bytes.size(), blockTableKey());
  return bytes;
}

}  // namespace

// The listfile is rewritten from the names we know to be present. When it exists but could not
// be decoded, its names are unknown to us and it is kept as it is.
Status Archive::refreshListfile() {
  if (!listfileNamesKnown_ || !findSlot(kListfileName)) return Status::kOk;
  std::vector<std::uint8_t> current;
  const std::vector<std::uint8_t> wanted = buildListfile(listedNames());
  if (readFile(kListfileName, current) == Status::kOk && current == wanted) return Status::kOk;
  AddOptions options;
  return addFile(kListfileName, wanted, options);
}

// The stored bytes of a surviving block as they must be written at `moved.position`.
Status Archive::storedForNewPosition(std::uint32_t blockIndex, const BlockEntry& moved,
                                     const HashEntry& owner, std::vector<std::uint8_t>& stored) {
  const Block& block = blocks_[blockIndex];
  Status status = readStored(block, stored);
  if (status != Status::kOk) return status;
  const BlockEntry& old = block.entry;
  if (!(old.flags & kFileEncrypted)) return Status::kOk;
  if (block.pending) {
    return encryptStored(stored, moved, sectorSize_, fileKeyFor(block.name, moved));
  }
  if (!(old.flags & kFileFixKey) || old.position == moved.position || old.fileSize == 0) {
    return Status::kOk;  // same key, or nothing stored that a key applies to
  }

  std::uint32_t oldKey = 0;
  if (const std::string* name = knownName(owner)) {
    oldKey = fileKeyFor(*name, old);
  } else {
    const std::optional<std::uint32_t> tableSize = sectorTableSize(old, sectorSize_);
    if (!tableSize || *tableSize > stored.size()) return Status::kUnsupported;
    const std::optional<std::uint32_t> detected =
        detectFileKey(stored.data(), *tableSize, sectorSize_, old.storedSize);
    if (!detected) return Status::kUnsupported;
    oldKey = *detected;
  }
  status = decryptStored(stored, old, sectorSize_, oldKey);
  if (status != Status::kOk) return status;
  return encryptStored(stored, moved, sectorSize_,
                       moveFixedKey(oldKey, old.position, moved.position, old.fileSize));
}

Status Archive::writeArchive(DiskFile& output) {
  // Which blocks survive, and who points at them. Slots pointing at nothing, or at data that
  // lies outside the file, are unreadable by anyone and are dropped.
  std::vector<HashEntry> hashTable = hashTable_;
  constexpr std::uint32_t kDropped = UINT32_MAX;
  std::vector<std::uint32_t> newIndex(blocks_.size(), kDropped);
  std::vector<std::uint32_t> ownerSlot(blocks_.size(), 0);
  for (std::uint32_t slot = 0; slot < hashTable.size(); ++slot) {
    HashEntry& entry = hashTable[slot];
    if (entry.isEmpty() || entry.isDeleted()) continue;
    const bool readable = entry.blockIndex < blocks_.size() &&
                          (blocks_[entry.blockIndex].pending ||
                           static_cast<std::uint64_t>(blocks_[entry.blockIndex].entry.position) +
                                   blocks_[entry.blockIndex].entry.storedSize <=
                               archiveBytes_);
    if (!readable) {
      entry = HashEntry{};
      entry.blockIndex = kHashSlotDeleted;
      continue;
    }
    if (newIndex[entry.blockIndex] == kDropped) ownerSlot[entry.blockIndex] = slot;
    newIndex[entry.blockIndex] = 0;
  }
  clearDeadDeletedSlots(hashTable);

  std::vector<BlockEntry> blockTable;
  std::vector<std::uint32_t> survivors;
  std::uint64_t position = kHeaderSizeV1;
  for (std::uint32_t index = 0; index < blocks_.size(); ++index) {
    if (newIndex[index] == kDropped) continue;
    newIndex[index] = static_cast<std::uint32_t>(blockTable.size());
    BlockEntry moved = blocks_[index].entry;
    moved.position = static_cast<std::uint32_t>(position);
    position += moved.storedSize;
    if (position > UINT32_MAX) return Status::kUnsupported;
    blockTable.push_back(moved);
    survivors.push_back(index);
  }
  for (HashEntry& entry : hashTable) {
    if (!entry.isEmpty() && !entry.isDeleted()) entry.blockIndex = newIndex[entry.blockIndex];
  }

  Header header;
  header.sectorSizeShift = header_.sectorSizeShift;
  header.hashTableEntries = static_cast<std::uint32_t>(hashTable.size());
  header.blockTableEntries = static_cast<std::uint32_t>(blockTable.size());
  header.hashTablePosition = position;
  header.blockTablePosition = position + hashTable.size() * kTableEntrySize;
  const std::uint64_t end = header.blockTablePosition + blockTable.size() * kTableEntrySize;
  if (end > UINT32_MAX) return Status::kUnsupported;
  header.archiveSize = static_cast<std::uint32_t>(end);

  std::vector<std::uint8_t> bytes;
  for (std::uint64_t at = 0; at < archiveOffset_; at += kCopyChunk) {
    bytes.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, archiveOffset_ - at)));
    if (!source_->readAt(at, bytes.data(), bytes.size())) return Status::kIoError;
    if (!output.append(bytes.data(), bytes.size())) return Status::kIoError;
  }
  bytes = headerBytes(header);
  if (!output.append(bytes.data(), bytes.size())) return Status::kIoError;
  for (std::size_t i = 0; i < survivors.size(); ++i) {
    const std::uint32_t index = survivors[i];
    const Status status =
        storedForNewPosition(index, blockTable[i], hashTable_[ownerSlot[index]], bytes);
    if (status != Status::kOk) return status;
    if (!bytes.empty() && !output.append(bytes.data(), bytes.size())) return Status::kIoError;
  }
  bytes = hashTableBytes(hashTable);
  if (!output.append(bytes.data(), bytes.size())) return Status::kIoError;
  bytes = blockTableBytes(blockTable);
  if (!bytes.empty() && !output.append(bytes.data(), bytes.size())) return Status::kIoError;
  return output.flush() ? Status::kOk : Status::kIoError;
}

Status Archive::commit() {
  Status status = refreshListfile();
  if (status != Status::kOk) return status;

  std::unique_ptr<DiskFile> output;
  std::string outputPath;
  status = fileSystem_.createBeside(path_, output, outputPath);
  if (status != Status::kOk) return status;
  status = writeArchive(*output);
  output.reset();
  if (status == Status::kOk) status = checkHeaderFoundAt(outputPath);
  if (status != Status::kOk) {
    fileSystem_.remove(outputPath);
    return status;
  }
  // Windows cannot rename over a file that is still open, so the old one is let go first and
  // taken again afterwards, whichever file is then under its name.
  source_.reset();
  status = fileSystem_.replace(outputPath, path_);
  if (status != Status::kOk) {
    // The old archive is still in place and our tables still describe it: take it back and
    // keep the changes, so that a later compact or close can try again.
    fileSystem_.remove(outputPath);
    if (fileSystem_.openForUpdate(path_, source_) != Status::kOk) source_.reset();
    return status;
  }
  return reopenAfterReplace();
}

// The new file must be read the way it was written. The header search goes from the file's
// start, and the bytes in front of the archive are copied unchanged: a stray header signature
// among them whose tables lay outside the old file may fit the new one, which is then taken for
// the archive instead of ours. Such a file is not put in the old one's place (kUnsupported).
Status Archive::checkHeaderFoundAt(const std::string& writtenPath) {
  Archive written(fileSystem_, writtenPath);
  Status status = fileSystem_.openForUpdate(writtenPath, written.source_);
  if (status == Status::kOk) status = written.locateHeader(written.source_->size());
  if (status != Status::kOk) return status;
  return written.archiveOffset_ == archiveOffset_ ? Status::kOk : Status::kUnsupported;
}

// The new file is read back like any archive; the names learnt so far stay known.
Status Archive::reopenAfterReplace() {
  Status status = fileSystem_.openForUpdate(path_, source_);
  if (status == Status::kOk) status = load();
  if (status != Status::kOk) source_.reset();
  return status;
}

}  // namespace qf::mpq
