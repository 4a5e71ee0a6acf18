// An MPQ archive opened for update. The file it was opened from is only ever read: deletes
// and adds change the tables held here, and a commit (compact, or close after a change) writes
// a complete new archive without holes beside the old one and renames it over it. So a
// failure at any point leaves the old archive as it was, and the new one is always compact.
//
// Whatever lies in front of the MPQ header (the 512-byte header of a .w3x map, or a user data
// block) is copied unchanged; bytes behind the archive's tables are not kept. A write whose new
// file the header search would read from another place (a stray header signature in front that
// fits only the larger new file) is refused with kUnsupported.
//
// Moving a FIX_KEY file needs its key. It comes from the file's name (listfile, or any name
// passed to us), else from its encrypted sector offset table; a FIX_KEY file of unknown name
// with no such table (single unit, or stored without compression) cannot be moved, and the
// write fails with kUnsupported, leaving the archive as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disk.h"
#include "format.h"
#include "status.h"

namespace qf::mpq {

struct AddOptions {
  bool replace = true;   // replace a file of the same name instead of failing
  bool compress = true;  // deflate, sector by sector
  int level = 9;         // zlib level 1-9
  bool encrypt = false;  // encrypt with the key of the base name
  bool fixKey = false;   // mix the position and size into that key (needs encrypt)
};

class Archive {
 public:
  // Opens an existing archive for update. The header is searched for at every 512-byte step
  // from the start of the file. Read-only or locked files give kAccessDenied and are not
  // touched.
  static Status openForUpdate(const std::string& path, std::unique_ptr<Archive>& archive,
                              FileSystem& fileSystem = platformFileSystem());

  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  // Releases the file without writing anything; call close() to keep changes.
  ~Archive();

  bool contains(std::string_view name) const;
  // Decodes a whole file. kNotFound when the name is not there; kCorrupt when its data are
  // damaged; kUnsupported for compressions other than deflate.
  Status readFile(std::string_view name, std::vector<std::uint8_t>& content);
  // The decoded size of a file, from its block entry, without decoding it.
  Status fileSize(std::string_view name, std::uint32_t& size) const;
  // Decodes a whole file into `destination`, which holds `capacity` bytes: kInvalidArgument
  // when the file is larger, else as readFile.
  Status readFileInto(std::string_view name, std::uint8_t* destination, std::uint32_t capacity);
  Status deleteFile(std::string_view name);
  Status addFile(std::string_view name, const std::vector<std::uint8_t>& content,
                 const AddOptions& options);
  Status addDiskFile(const std::string& diskPath, std::string_view name, const AddOptions& options);
  // Writes the archive anew without holes and goes on working on the new file.
  Status compact();
  // Writes the archive anew when it was changed, then releases it. The archive cannot be used
  // afterwards, whatever the result.
  Status close();

  // Names the archive's listfile and our own adds give for files that are present, in order.
  std::vector<std::string> listedNames() const;
  std::uint32_t hashTableSize() const { return static_cast<std::uint32_t>(hashTable_.size()); }
  bool isOpen() const { return source_ != nullptr; }

 private:
  // A block table entry, with the stored bytes of a file added since the last commit.
  struct Block {
    BlockEntry entry;
    bool pending = false;            // stored bytes are in `data`, not yet encrypted
    std::vector<std::uint8_t> data;  // pending only
    std::string name;                // pending only: the name its key comes from
  };

  Archive(FileSystem& fileSystem, std::string path);

  Status load();
  Status locateHeader(std::uint64_t fileSize);
  Status readTable(std::uint64_t position, std::uint32_t entries, std::uint32_t key,
                   std::vector<std::uint8_t>& bytes);
  void loadListfile();
  void rememberName(std::string_view name, bool listed);
  std::optional<std::uint32_t> findSlot(std::string_view name) const;
  std::optional<std::uint32_t> freeSlotFor(std::string_view name) const;
  Status readStored(const Block& block, std::vector<std::uint8_t>& stored);
  Status decodeBlock(const Block& block, std::string_view name, std::vector<std::uint8_t>& content);
  // Decrypts the block's stored bytes where needed, ready for decoding.
  Status prepareStored(const Block& block, std::string_view name,
                       std::vector<std::uint8_t>& stored);
  const std::string* knownName(const HashEntry& entry) const;

  // archive_commit.cpp
  Status commit();
  Status refreshListfile();
  Status writeArchive(DiskFile& output);
  Status checkHeaderFoundAt(const std::string& writtenPath);
  Status storedForNewPosition(std::uint32_t blockIndex, const BlockEntry& moved,
                              const HashEntry& owner, std::vector<std::uint8_t>& stored);
  Status reopenAfterReplace();

  FileSystem& fileSystem_;
  std::string path_;
  std::unique_ptr<DiskFile> source_;
  std::uint64_t archiveOffset_ = 0;  // where the MPQ header starts in the file
  std::uint64_t archiveBytes_ = 0;   // bytes from the header to the end of the file
  Header header_;
  std::uint32_t sectorSize_ = 0;
  std::vector<HashEntry> hashTable_;
  std::vector<Block> blocks_;
  bool changed_ = false;
  bool listfileNamesKnown_ = true;  // false when a listfile exists but cannot be decoded

  // Names seen for hash pairs (name1 << 32 | name2), for keys and the listfile.
  std::unordered_map<std::uint64_t, std::string> names_;
  std::vector<std::string> listOrder_;        // listfile names, then our adds
  std::unordered_set<std::uint64_t> listed_;  // hash pairs in listOrder_
};

}  // namespace qf::mpq
