// What the engine needs from the file system, and nothing more. The archive never writes into
// the file it was opened from: changes go to a new file beside it, which then replaces the
// original by rename, so a failure at any step leaves either the old archive or the new one.
// Tests wrap the platform implementation to fail chosen steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "status.h"

namespace qf::mpq {

class DiskFile {
 public:
  virtual ~DiskFile() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `length` bytes at `position`; false on a short read.
  virtual bool readAt(std::uint64_t position, void* destination, std::size_t length) = 0;
  // Appends at the end of what was written so far (new files only).
  virtual bool append(const void* source, std::size_t length) = 0;
  // Makes the written bytes durable before the file is renamed over the original.
  virtual bool flush() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing archive to read it and later replace it. Holds it against other writers
  // for as long as the returned file lives. A read-only file gives kAccessDenied, as does a file
  // another process holds; a missing one gives kNotFound.
  virtual Status openForUpdate(const std::string& path, std::unique_ptr<DiskFile>& file) = 0;
  // Creates a new empty file in the same folder as `neighbour` (so that a rename onto it stays
  // within one volume) and reports its path.
  virtual Status createBeside(const std::string& neighbour, std::unique_ptr<DiskFile>& file,
                              std::string& createdPath) = 0;
  // Renames `from` over `to` in one step; `to` must not be open.
  virtual Status replace(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
  // Reads a whole ordinary file (the disk side of an add).
  virtual Status readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) = 0;
};

// The file system of the platform the engine was built for (disk_posix.cpp, disk_win32.cpp).
FileSystem& platformFileSystem();

}  // namespace qf::mpq
