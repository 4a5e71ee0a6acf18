// The map archive through StormLib, for the native tool.
#pragma once

#include "driver/archive.h"

namespace qf {

class StormArchive : public Archive {
 public:
  ~StormArchive() override;
  bool openForUpdate(const std::string& mapPath) override;
  bool openFile(const char* archivedName) override;
  std::uint32_t fileSize() override;
  bool readFile(std::uint8_t* destination, std::uint32_t size) override;
  bool deleteFile(const char* archivedName) override;
  bool addFile(const std::string& diskPath, const char* archivedName) override;
  bool compact() override;
  bool close() override;

 private:
  void* archive_ = nullptr;  // StormLib archive handle
  void* file_ = nullptr;     // StormLib file handle of the file being read
};

// Whether the file at `path` holds an MPQ archive: the header signature at offset 0 or at a
// 512-byte step behind a map header.
bool looksLikeArchive(const std::string& path);

}  // namespace qf
