/*
 * Provides the Win32 side of zip extraction: a reader that serves archive bytes at any offset, a
 * writer for each extracted file, the folder, attribute, time, delete and rename operations the
 * core extractor asks for, and entry names decoded from the ANSI code page. openZipFile records
 * the file size once when it opens the archive, so size() makes no further system call. Each open
 * handle is held by a FileHandle inside the object that uses it.
 */
#include "archive_extractor.h"

#include <windows.h>

#include <algorithm>

#include "handle.h"

namespace qfu::win32 {
namespace {

class ZipFile : public ZipSource {
 public:
  ZipFile(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() override { return size_; }

  // Reads in pieces of at most 1 GiB so each count fits a DWORD; a read that returns zero bytes
  // means the file ended before `length` was met, and the call fails instead of looping for ever.
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
      // A synchronous handle reads at the offset the OVERLAPPED names, with no seek between.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(file_.get(), bytes, wanted, &got, &at) || got == 0) return false;
      bytes += got;
      offset += got;
      length -= got;
    }
    return true;
  }

 private:
  FileHandle file_;
  std::uint64_t size_;
};

class OutputFileHandle : public OutputFile {
 public:
  explicit OutputFileHandle(HANDLE file) : file_(file) {}
  bool write(const char* bytes, std::size_t length) override {
    return writeAll(file_.get(), bytes, length);
  }
  bool close() override { return file_.close(); }

 private:
  FileHandle file_;
};

// A FILETIME field for SetFileTime: null for a time the entry does not carry (0), so that the
// file keeps the one it has.
const FILETIME* fileTime(std::uint64_t value, TimeBase base, FILETIME& out) {
  if (value == 0) return nullptr;
  FILETIME given;
  given.dwLowDateTime = static_cast<DWORD>(value);
  given.dwHighDateTime = static_cast<DWORD>(value >> 32);
  // Local times are converted to UTC, the form SetFileTime takes; other bases are passed through
  // unchanged.
  if (base == TimeBase::kLocal) {
    // A local time that cannot be converted yields null too, so that time is left as it is rather
    // than failing the whole call.
    if (!LocalFileTimeToFileTime(&given, &out)) return nullptr;
  } else {
    out = given;
  }
  return &out;
}

bool setTimes(const std::wstring& path, const EntryTimes& times) {
  // FILE_WRITE_ATTRIBUTES is all SetFileTime needs, FILE_FLAG_BACKUP_SEMANTICS lets this open a
  // folder as well, and the wide sharing keeps other open handles from blocking it.
  const FileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return false;
  // The three FILETIMEs live here so the pointers fileTime returns stay valid through the
  // SetFileTime call.
  FILETIME creation;
  FILETIME access;
  FILETIME write;
  return SetFileTime(file.get(), fileTime(times.creation, times.base, creation),
                     fileTime(times.access, times.base, access),
                     fileTime(times.write, times.base, write)) != 0;
}

}  // namespace

std::unique_ptr<ZipSource> openZipFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  // No owner has taken the handle yet, so it is closed here by hand.
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return nullptr;
  }
  return std::make_unique<ZipFile>(file, static_cast<std::uint64_t>(size.QuadPart));
}

bool Win32ExtractTarget::createFolder(const std::wstring& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Already there is fine only when it is a folder: a file of that name cannot hold entries.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::unique_ptr<OutputFile> Win32ExtractTarget::createFile(const std::wstring& path) {
  // CREATE_ALWAYS truncates a file already at that path, and sharing 0 keeps other openers out
  // while the entry is written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<OutputFileHandle>(file);
}

bool Win32ExtractTarget::setAttributesAndTimes(const std::wstring& path, std::uint32_t attributes,
                                               const EntryTimes& times) {
  // A kNone base means the entry carries no times, so only the attributes are set.
  if (times.base != TimeBase::kNone && !setTimes(path, times)) return false;
  // "Normal" counts only alone, and a file cannot be made a folder.
  DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY);
  // For example read-only with archive (0x21) stays 0x21, while a folder bit alone (0x10) masks to
  // 0 and becomes FILE_ATTRIBUTE_NORMAL.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(path.c_str(), wanted) != 0;
}

bool Win32ExtractTarget::remove(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool Win32ExtractTarget::rename(const std::wstring& from, const std::wstring& to) {
  // MOVEFILE_REPLACE_EXISTING refuses a read-only `to`, as the core expects.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::wstring AnsiEntryNames::decode(std::string_view bytes) const {
  // Empty input returns early because MultiByteToWideChar rejects a zero length.
  if (bytes.empty()) return std::wstring();
  // The first call, with no buffer, asks for the length in wide characters; the second fills a
  // string of exactly that size, so no terminator is added. A name that cannot be converted
  // becomes empty.
  const int length =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring name(length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), name.data(), length);
  return name;
}

}  // namespace qfu::win32
