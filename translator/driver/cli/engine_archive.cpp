#include "driver/cli/engine_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (!archive_ || archive_->fileSize(archivedName, fileSize_) != mpq::Status::kOk) return false;
  fileName_ = archivedName;
  return true;
}

std::uint32_t EngineArchive::fileSize() { return fileSize_; }

// Decodes straight into the caller's buffer: the working buffer's pages are the only ones the
// script is written to.
bool EngineArchive::readFile(std::uint8_t* destination, std::uint32_t size) {
  if (size != fileSize_) return false;
  return archive_ && archive_->readFileInto(fileName_, destination, size) == mpq::Status::kOk;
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
  // Only a file on disk is searched: a pipe would keep the open or the reads waiting for a
  // writer, a device might never end.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return false;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return false;
  }
  std::FILE* file = ::fdopen(descriptor, "rb");
  if (!file) {
    ::close(descriptor);
    return false;
  }
  // Map headers are 512 bytes; the archive's header is searched at 512-byte steps, a while.
  // The searched part is read in large blocks: a seek and a read for every step would cost a
  // plain script thousands of system calls before its run begins.
  constexpr long kSearchedBytes = 1 << 20;
  constexpr std::size_t kStep = 512;
  static_assert(kSearchedBytes % (1 << 16) == 0);
  unsigned char block[1 << 16];
  bool found = false;
  for (long offset = 0; offset < kSearchedBytes && !found; offset += sizeof block) {
    const std::size_t read = std::fread(block, 1, sizeof block, file);
    for (std::size_t at = 0; at + 4 <= read && !found; at += kStep)
      found =
          std::memcmp(block + at, "MPQ\x1A", 4) == 0 || std::memcmp(block + at, "MPQ\x1B", 4) == 0;
    if (read < sizeof block) break;
  }
  std::fclose(file);
  return found;
}

}  // namespace qf
