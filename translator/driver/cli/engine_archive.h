// The map archive for the native tool, through our own MPQ engine (mpq/).
//
// StormLib cannot serve here: it keeps "(attributes)" as an internal file, refuses to delete it
// and writes it back on close, so the old script's checksum would stay in the map. StormLib
// stays the independent reader and writer the engine is tested against.
#pragma once

#include <memory>
#include <vector>

#include "driver/archive.h"

namespace qf {
namespace mpq {
class Archive;
}

class EngineArchive : public qf::Archive {
 public:
  EngineArchive();
  ~EngineArchive() override;
  bool openForUpdate(const std::string& mapPath) override;
  bool openFile(const char* archivedName) override;
  std::uint32_t fileSize() override;
  bool readFile(std::uint8_t* destination, std::uint32_t size) override;
  bool deleteFile(const char* archivedName) override;
  bool addFile(const std::string& diskPath, const char* archivedName) override;
  bool compact() override;
  bool close() override;

 private:
  std::unique_ptr<mpq::Archive> archive_;
  std::string fileName_;        // the file opened by openFile, decoded only by readFile
  std::uint32_t fileSize_ = 0;  // its decoded size
};

// Whether the file at `path` holds an MPQ archive: the header signature at offset 0 or at a
// 512-byte step behind a map header.
bool looksLikeArchive(const std::string& path);

// Whether the name ends like a map or archive (.w3x, .w3m, .w3n, .mpq, any case): such an input
// is always taken as a map, so a damaged one is reported instead of being read as a script.
bool hasMapExtension(const std::string& path);

}  // namespace qf
