// The package folder's files through the Win32 file functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace qfu::win32 {

// Implements the platform layer's FileSystem overrides one for one; every path is a wide string,
// the form the Win32 W file functions take.
class Win32FileSystem : public FileSystem {
 public:
  bool exists(const std::wstring& path) override;
  // The contents come back as a narrow std::string, so they are raw bytes rather than decoded
  // text.
  std::optional<std::string> read(const std::wstring& path, std::size_t limit) override;
  bool write(const std::wstring& path, std::string_view bytes) override;
  bool remove(const std::wstring& path) override;
  bool move(const std::wstring& from, const std::wstring& to) override;
  bool replace(const std::wstring& from, const std::wstring& to) override;
  bool createFolder(const std::wstring& path) override;
};

}  // namespace qfu::win32
