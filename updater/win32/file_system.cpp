#include "file_system.h"

#include <windows.h>

#include <algorithm>

#include "handle.h"

namespace qfu::win32 {

bool Win32FileSystem::exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<std::string> Win32FileSystem::read(const std::wstring& path, std::size_t limit) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char chunk[64 * 1024];
  while (bytes.size() < limit) {
    const DWORD wanted = static_cast<DWORD>(std::min(sizeof chunk, limit - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, wanted, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  return bytes;
}

bool Win32FileSystem::write(const std::wstring& path, std::string_view bytes) {
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  return writeAll(file.get(), bytes.data(), bytes.size());
}

bool Win32FileSystem::remove(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool Win32FileSystem::replace(const std::wstring& from, const std::wstring& to) {
  // One rename that takes the place of `to`; a file in use or read-only at `to` refuses it
  // and stays as it was.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool Win32FileSystem::move(const std::wstring& from, const std::wstring& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes the move fail, as the core wants.
  return MoveFileW(from.c_str(), to.c_str()) != 0;
}

bool Win32FileSystem::createFolder(const std::wstring& path) {
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace qfu::win32
