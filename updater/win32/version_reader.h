// Version blocks of program files through the version library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace qfu::win32 {

class Win32VersionReader : public VersionReader {
 public:
  Version fileVersion(const std::wstring& path) override;
  std::optional<Version> versionString(const std::wstring& path, std::wstring_view name) override;
};

}  // namespace qfu::win32
