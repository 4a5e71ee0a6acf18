// The engine's file system on Windows. An archive opened for update is held with write access
// and read-only sharing: a file with the read-only attribute, or one another process has open
// for writing, fails to open, and nobody else can write it while we hold it.
#include <windows.h>

#include "disk.h"

namespace qf::mpq {
namespace {

Status statusFromLastError() {
  // Reads the thread's last error, so it has to run before any other system call can overwrite
  // that value.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return Status::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return Status::kAccessDenied;
    default:
      return Status::kIoError;
  }
}

class Win32File final : public DiskFile {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::uint64_t size() const override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  bool readAt(std::uint64_t position, void* destination, std::size_t length) override {
    auto* out = static_cast<unsigned char*>(destination);
    while (length > 0) {
      // A fresh OVERLAPPED per chunk carries the 64-bit position split into two DWORDs; on this
      // synchronous handle ReadFile still waits for the data.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      // Capped at 0x40000000 bytes per call because the length is a DWORD while size_t can be
      // wider.
      const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
      DWORD got = 0;
      // A failed or zero-byte read ends the loop with false, which is how a file shorter than
      // position plus length shows.
      if (!ReadFile(handle_, out, chunk, &got, &at) || got == 0) return false;
      out += got;
      position += got;
      length -= got;
    }
    return true;
  }

  bool append(const void* source, std::size_t length) override {
    const auto* in = static_cast<const unsigned char*>(source);
    while (length > 0) {
      const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
      DWORD put = 0;
      // No OVERLAPPED, so each write lands at the file pointer, which starts at 0 on a created
      // file and moves past what was written.
      if (!WriteFile(handle_, in, chunk, &put, nullptr) || put == 0) return false;
      in += put;
      length -= put;
    }
    return true;
  }

  bool flush() override { return FlushFileBuffers(handle_) != 0; }

 private:
  HANDLE handle_;
};

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  // For C:\maps\a.w3x this gives C:\maps; a bare name gives the current folder.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

class Win32FileSystem final : public FileSystem {
 public:
  Status openForUpdate(const std::string& path, std::unique_ptr<DiskFile>& file) override {
    // Asked first: a process with rights over every file (wine run as root) would otherwise
    // get write access to a file marked read-only.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      return Status::kAccessDenied;
    }
    // FILE_SHARE_READ alone lets others read but not write while we hold the handle, and fails
    // with a sharing violation if another process already has it open for writing.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return statusFromLastError();
    file = std::make_unique<Win32File>(handle);
    return Status::kOk;
  }

  Status createBeside(const std::string& neighbour, std::unique_ptr<DiskFile>& file,
                      std::string& createdPath) override {
    char name[MAX_PATH + 1] = {};
    // With a unique value of 0 the call picks an unused name and creates the empty file, so it
    // already exists in the archive's folder.
    if (GetTempFileNameA(folderOf(neighbour).c_str(), "qfm", 0, name) == 0) {
      return statusFromLastError();
    }
    // CREATE_ALWAYS reopens that file with no sharing, truncating it.
    const HANDLE handle =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Captured before DeleteFileA, which may change the last error.
      const Status status = statusFromLastError();
      DeleteFileA(name);
      return status;
    }
    createdPath = name;
    file = std::make_unique<Win32File>(handle);
    return Status::kOk;
  }

  Status replace(const std::string& from, const std::string& to) override {
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return statusFromLastError();
    }
    return Status::kOk;
  }

  void remove(const std::string& path) override { DeleteFileA(path.c_str()); }

  Status readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return statusFromLastError();
    Win32File file(handle);
    const std::uint64_t size = file.size();
    if (size > 0xFFFFFFFFu) return Status::kInvalidArgument;
    bytes.resize(static_cast<std::size_t>(size));
    if (size != 0 && !file.readAt(0, bytes.data(), bytes.size())) return Status::kIoError;
    return Status::kOk;
  }
};

}  // namespace

FileSystem& platformFileSystem() {
  // Constructed on first call and shared by every caller afterwards.
  static Win32FileSystem fileSystem;
  return fileSystem;
}

}  // namespace qf::mpq
