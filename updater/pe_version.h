// Version information read from the bytes of Windows programs and libraries (PE images): the
// fixed file version and the string values of the version block, and the string table.
//
// Who reads with it: the native tests and the fuzz entry, on the programs we build and on
// images the tests make; the release checks (qfu_site_check, site_check.h), on the version and
// the signers the published programs carry; and the updater itself, which reads the "Signers"
// value of its own file with versionStringOf to learn whom it vouches for (update_run.cpp).
// PeVersionReader, the VersionReader over these functions, serves the native tests only: the
// Windows program learns the versions of what is installed through the system's version library
// (Win32VersionReader, win32/version_reader.h).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"
#include "updater/version.h"

namespace qfu {

// The most of a file that the version reader looks at; our programs are far smaller.
inline constexpr std::size_t kVersionFileReadLimit = std::size_t{64} << 20;

// The block of the string values that versionString reads: U.S. English, Windows Latin-1.
inline constexpr std::wstring_view kVersionStringBlock = L"040904E4";

// The fixed file version (VS_FIXEDFILEINFO) of the first RT_VERSION resource, first language;
// 0.0.0.0 when the image has none or any part of the way to it is damaged or cut off.
Version fixedFileVersionOf(std::string_view image);

// The string value `valueName` of the block "\StringFileInfo\<blockName>\" of that version
// resource. Names compare without regard to ASCII case, as block names are written both ways
// ("040904E4", "040904e4"). nullopt when the block or the value is missing, or the value has no
// terminating zero within its node.
std::optional<std::wstring> versionStringOf(std::string_view image, std::wstring_view blockName,
                                            std::wstring_view valueName);

// Every non-empty entry of the RT_STRING resources, by id (first language of each block). A
// block whose data is damaged gives the entries before the damage.
std::map<unsigned, std::wstring> stringTableOf(std::string_view image);

// Reads version information from files through `files`.
class PeVersionReader : public VersionReader {
 public:
  explicit PeVersionReader(FileSystem& files) : files_(files) {}

  Version fileVersion(const std::wstring& path) override;
  // The value `name` of the block kVersionStringBlock, read with parseVersionText.
  std::optional<Version> versionString(const std::wstring& path, std::wstring_view name) override;

 private:
  FileSystem& files_;
};

}  // namespace qfu
