// Owners of the handles the platform code opens, so that every early return closes them.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qfu::win32 {

// A file handle from CreateFileW, closed with the owner; INVALID_HANDLE_VALUE when none.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now; false when the system reports that the last writes failed.
  bool close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Writes all `size` bytes, in as many WriteFile calls as it takes; false on the first failure.
bool writeAll(HANDLE file, const void* data, std::size_t size);

}  // namespace qfu::win32
