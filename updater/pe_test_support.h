// A writer of small PE images for the tests: a resource-only library with a version resource
// and a string table, as the resource compiler and linker lay them out, so that tests can make
// the files whose versions the updater reads (the legacy version file "krcv.dll" among them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "updater/version.h"

namespace qfu::testing {

enum class PeFormat { kPe32, kPe32Plus };

struct VersionValue {
  std::wstring name;  // e.g. L"FileVersion"
  std::wstring text;  // the value; written as UTF-16 with its terminating zero
};

// A block "\StringFileInfo\<name>\".
struct VersionStringBlock {
  std::wstring name;  // language and code page in hex, e.g. L"040904E4"
  std::vector<VersionValue> values;
};

struct PeImageContents {
  PeFormat format = PeFormat::kPe32;
  // The fixed file (and product) version; nullopt leaves the version resource out entirely.
  // Each number is written as 16 bits, as the format holds them.
  std::optional<Version> fileVersion = Version{};
  // The children of StringFileInfo, in order; none leaves StringFileInfo out.
  std::vector<VersionStringBlock> stringBlocks;
  // RT_STRING entries by id; an empty text is written as an empty slot. None: no string table.
  std::map<unsigned, std::wstring> stringTable;
};

// The image: headers, a ".text" section and a ".rsrc" section, file alignment 0x200, section
// alignment 0x1000, so that file offsets and RVAs differ. The version resource (language 0x409)
// is the last data of the file before the section's padding.
std::string buildPeWithVersion(const PeImageContents& contents);

// The legacy version file "krcv.dll": block "040904E4" with the values LuaVersion, LibVersion
// and ManVersion, each the dotted text of its version.
PeImageContents legacyVersionFileContents(const Version& lua, const Version& library,
                                          const Version& manual);

// The dotted text of `version` with its numbers unsigned, e.g. L"1.4.1.5".
std::wstring dottedVersionText(const Version& version);

// Little-endian fields of a built image, for tests that damage one. Reading past the end
// returns 0; writing past the end is a fault of the test and throws std::out_of_range.
std::uint16_t get16(const std::string& image, std::size_t offset);
std::uint32_t get32(const std::string& image, std::size_t offset);
void put16(std::string& image, std::size_t offset, std::uint16_t value);
void put32(std::string& image, std::size_t offset, std::uint32_t value);

}  // namespace qfu::testing
