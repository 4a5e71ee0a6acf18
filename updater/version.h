// Versions as the updater compares them: the update index, the version blocks of programs and
// of the legacy version file, the comparison rule and the two text forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qfu {

// Four unsigned numbers, major first. 0.0.0.0 stands for a part that is not installed or whose
// version cannot be read.
struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t revision = 0;

  friend bool operator==(const Version&, const Version&) = default;
};

// The six records of the update index, in file order.
struct OfferedVersions {
  Version updater;      // UpdaterVersion
  Version stable;       // StableVersion: the translator, stable branch
  Version development;  // DevelopmentVersion: the translator, development branch
  Version lua;          // LuaVersion
  Version library;      // LibVersion
  Version manual;       // ManVersion
};

// Records 4-6 of an index: what the last completed run installed.
struct InstalledParts {
  Version lua;
  Version library;
  Version manual;
};

inline constexpr std::size_t kIndexRecordSize = 16;
inline constexpr std::size_t kIndexRecords = 6;
inline constexpr std::size_t kIndexSize = kIndexRecordSize * kIndexRecords;  // 96 bytes

// The update index in `bytes`: six records of four little-endian 32-bit numbers. A short index
// fills what it holds; a record cut off keeps its first bytes and zeros after them. Bytes
// after the sixth record are ignored.
OfferedVersions parseIndex(std::string_view bytes);

// Records 4, 5 and 6 of an index held in `bytes`, the same way.
InstalledParts parseInstalledParts(std::string_view bytes);

// True when `offered` is greater than `installed`, field by field from major to revision.
bool IsNewer(const Version& offered, const Version& installed);

enum class VersionFormat {
  kArchiveName,  // "%02i%02i%02i%02i": 1.4.1.5 gives "01040105"
  kDotted,       // "%i.%i.%i.%i": 1.4.1.5 gives "1.4.1.5"
};

// The version as text in one of the two forms. Numbers are printed as signed integers (as the
// update site names its archives) and take their full width; nothing is ever cut.
std::wstring FormatVersion(const Version& version, VersionFormat format);

// A version string value "%U.%U.%U.%U": four unsigned decimal numbers separated by dots,
// white space allowed before each number. Empty unless all four are there.
std::optional<Version> parseVersionText(std::wstring_view text);

}  // namespace qfu
