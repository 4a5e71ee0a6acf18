#include "version_reader.h"

#include <windows.h>

#include <vector>

#include "version_dll.h"

namespace qfu::win32 {
namespace {

// The whole version resource of `path`; empty when the file has none or cannot be read.
std::vector<char> versionBlock(const std::wstring& path) {
  const VersionFunctions* version = versionDll();
  if (!version) return {};
  DWORD ignored = 0;
  const DWORD size = version->GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> block(size);
  if (!version->GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  return block;
}

}  // namespace

Version Win32VersionReader::fileVersion(const std::wstring& path) {
  std::vector<char> block = versionBlock(path);
  if (block.empty()) return Version{};  // also when version.dll is not bound
  void* value = nullptr;
  UINT length = 0;
  if (!versionDll()->VerQueryValueW(block.data(), L"\\", &value, &length) ||
      length < sizeof(VS_FIXEDFILEINFO))
    return Version{};
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  if (fixed->dwSignature != VS_FFI_SIGNATURE) return Version{};
  return Version{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                 HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

std::optional<Version> Win32VersionReader::versionString(const std::wstring& path,
                                                         std::wstring_view name) {
  std::vector<char> block = versionBlock(path);
  if (block.empty()) return std::nullopt;  // also when version.dll is not bound
  const std::wstring query = L"\\StringFileInfo\\040904E4\\" + std::wstring(name);
  void* value = nullptr;
  UINT length = 0;
  if (!versionDll()->VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
    return std::nullopt;
  // `length` counts characters and may or may not include the terminating zero.
  const auto* text = static_cast<const wchar_t*>(value);
  std::wstring_view shown(text, length);
  if (const std::size_t end = shown.find(L'\0'); end != std::wstring_view::npos)
    shown = shown.substr(0, end);
  return parseVersionText(shown);
}

}  // namespace qfu::win32
