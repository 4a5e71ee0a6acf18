// The map archive as the worker's run needs it. Backends: SFmpq.dll bound by ordinal on
// Windows (win32/sfmpq_archive.cpp), our MPQ engine natively (cli/engine_archive.cpp), and an
// in-memory fake in the tests.
#pragma once

#include <cstdint>
#include <string>

namespace qf {

class Archive {
 public:
  virtual ~Archive() = default;
  // Opens an existing archive for update. False when it cannot be opened.
  virtual bool openForUpdate(const std::string& mapPath) = 0;
  // Opens a file inside the open archive for reading. False when it is not there.
  virtual bool openFile(const char* archivedName) = 0;
  // Size in bytes of the file opened by openFile.
  virtual std::uint32_t fileSize() = 0;
  // Reads the whole file opened by openFile into `destination` (at least fileSize() bytes).
  virtual bool readFile(std::uint8_t* destination, std::uint32_t size) = 0;
  virtual bool deleteFile(const char* archivedName) = 0;
  // Adds the disk file at `diskPath` as `archivedName`, replacing a file of that name,
  // deflate-compressed at level 9.
  virtual bool addFile(const std::string& diskPath, const char* archivedName) = 0;
  virtual bool compact() = 0;
  // Closes the archive, writing its tables when it was changed.
  virtual bool close() = 0;
};

}  // namespace qf
