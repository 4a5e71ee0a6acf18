/*
 * Wraps StormLib behind the Archive interface, holding one archive handle opened for update and at
 * most one file handle opened for reading. Reading a file takes three calls in order: openFile,
 * then fileSize, then readFile. readFile closes the file handle whether it succeeds or fails, so
 * every read needs a fresh openFile. deleteFile, addFile and compact work on the open archive and
 * return false when none is open. close releases a pending file handle before the archive, and the
 * destructor calls it. looksLikeArchive works apart from all this and probes a file on disk
 * directly.
 */
#include "driver/cli/storm_archive.h"

#include <StormLib.h>

#include <cstdio>
#include <cstring>

namespace qf {

StormArchive::~StormArchive() { close(); }

bool StormArchive::openForUpdate(const std::string& mapPath) {
  HANDLE archive = nullptr;
  if (!SFileOpenArchive(mapPath.c_str(), 0, 0, &archive)) return false;
  archive_ = archive;
  return true;
}

bool StormArchive::openFile(const char* archivedName) {
  HANDLE file = nullptr;
  // Fails without an open archive; file_ is set only when StormLib succeeds.
  if (!archive_ || !SFileOpenFileEx(archive_, archivedName, SFILE_OPEN_FROM_MPQ, &file))
    return false;
  file_ = file;
  return true;
}

std::uint32_t StormArchive::fileSize() {
  if (!file_) return 0;
  const DWORD size = SFileGetFileSize(file_, nullptr);
  // A failed size query and an empty file both report 0, and readFile with size 0 then succeeds
  // without reading.
  return size == SFILE_INVALID_SIZE ? 0 : size;
}

bool StormArchive::readFile(std::uint8_t* destination, std::uint32_t size) {
  if (!file_) return false;
  DWORD read = 0;
  // Size 0 skips the read call; otherwise a short read counts as failure as much as a failed call.
  const bool ok = size == 0 || (SFileReadFile(file_, destination, size, &read, nullptr) &&
                                read == size);
  // Closed on every path, so a second readFile without openFile returns false.
  SFileCloseFile(file_);
  file_ = nullptr;
  return ok;
}

bool StormArchive::deleteFile(const char* archivedName) {
  // Short-circuits to false without calling StormLib when no archive is open.
  return archive_ && SFileRemoveFile(archive_, archivedName, SFILE_OPEN_FROM_MPQ);
}

bool StormArchive::addFile(const std::string& diskPath, const char* archivedName) {
  // StormLib deflates at zlib's default level; the level cannot be chosen through its API.
  return archive_ && SFileAddFileEx(archive_, diskPath.c_str(), archivedName,
                                    MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING,
                                    MPQ_COMPRESSION_ZLIB, MPQ_COMPRESSION_NEXT_SAME);
}

bool StormArchive::compact() { return archive_ && SFileCompactArchive(archive_, nullptr, false); }

bool StormArchive::close() {
  if (file_) {
    SFileCloseFile(file_);
    file_ = nullptr;
  }
  // Closing with nothing open is success, so calling close again, or from the destructor after an
  // explicit close, is harmless.
  if (!archive_) return true;
  const bool closed = SFileCloseArchive(archive_);
  archive_ = nullptr;
  return closed;
}

bool looksLikeArchive(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Map headers are 512 bytes; StormLib looks further, in steps of 512, and so do we, a while.
  constexpr std::size_t kSearchedBytes = 1 << 20;
  unsigned char block[4];
  bool found = false;
  for (long offset = 0; offset < static_cast<long>(kSearchedBytes) && !found; offset += 512) {
    // A failed seek or a read of fewer than 4 bytes ends the search with what was found so far, so
    // a short file stops early.
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fread(block, 1, 4, file) != 4) break;
    // Either of the two four-byte signatures counts.
    found = std::memcmp(block, "MPQ\x1A", 4) == 0 || std::memcmp(block, "MPQ\x1B", 4) == 0;
  }
  std::fclose(file);
  return found;
}

}  // namespace qf
