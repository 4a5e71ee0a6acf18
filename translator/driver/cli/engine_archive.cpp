#include "driver/cli/engine_archive.h"

#include <cstdio>
#include <cstring>

#include "archive.h"

namespace qf {

EngineArchive::EngineArchive() = default;

EngineArchive::~EngineArchive() { close(); }

bool EngineArchive::openForUpdate(const std::string& mapPath) {
  return mpq::Archive::openForUpdate(mapPath, archive_) == mpq::Status::kOk;
}

bool EngineArchive::openFile(const char* archivedName) {
  return archive_ && archive_->readFile(archivedName, file_) == mpq::Status::kOk;
}

std::uint32_t EngineArchive::fileSize() { return static_cast<std::uint32_t>(file_.size()); }

bool EngineArchive::readFile(std::uint8_t* destination, std::uint32_t size) {
  if (size > file_.size()) return false;
  if (size != 0) std::memcpy(destination, file_.data(), size);
  file_ = {};
  return true;
}

bool EngineArchive::deleteFile(const char* archivedName) {
  return archive_ && archive_->deleteFile(archivedName) == mpq::Status::kOk;
}

bool EngineArchive::addFile(const std::string& diskPath, const char* archivedName) {
  mpq::AddOptions options;
  options.replace = true;
  options.compress = true;
  options.level = 9;
  return archive_ && archive_->addDiskFile(diskPath, archivedName, options) == mpq::Status::kOk;
}

bool EngineArchive::compact() { return archive_ && archive_->compact() == mpq::Status::kOk; }

bool EngineArchive::close() {
  if (!archive_) return true;
  const bool closed = archive_->close() == mpq::Status::kOk;
  archive_.reset();
  return closed;
}

bool hasMapExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == "w3x" || extension == "w3m" || extension == "w3n" || extension == "mpq";
}

bool looksLikeArchive(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Map headers are 512 bytes; the archive's header is searched at 512-byte steps, a while.
  constexpr long kSearchedBytes = 1 << 20;
  unsigned char block[4];
  bool found = false;
  for (long offset = 0; offset < kSearchedBytes && !found; offset += 512) {
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(block, 1, 4, file) != 4) break;
    found = std::memcmp(block, "MPQ\x1A", 4) == 0 || std::memcmp(block, "MPQ\x1B", 4) == 0;
  }
  std::fclose(file);
  return found;
}

}  // namespace qf
