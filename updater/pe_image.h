// The way into a PE image that the version and import readers share: the DOS header's e_lfanew
// leads to the PE signature, the file header and the optional header (PE32 or PE32+), whose
// data directories give the RVAs of the parts, and the section table maps an RVA to the bytes
// stored in the file. Every field is read through the checked readers of updater/bytes.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qfu {

struct PeHeaders {
  std::string_view bytes;            // the whole image
  std::uint64_t sectionTable = 0;    // file offset of the first section header
  std::uint16_t sectionCount = 0;    // all of whose headers lie within `bytes`
  std::uint64_t imageBase = 0;       // for the VAs some descriptors hold
  std::uint64_t optionalHeader = 0;  // file offset of the optional header
  std::uint16_t optionalHeaderSize = 0;
  std::uint64_t directories = 0;     // offset of the data directories in the optional header
  std::uint32_t directoryCount = 0;  // NumberOfRvaAndSizes
};

// The headers of `image`; nullopt when one is missing, cut off or of an unknown layout, or the
// section table does not lie wholly within the image.
std::optional<PeHeaders> readPeHeaders(std::string_view image);

// The RVA of data directory `index`: 0 when the optional header does not count it or has no
// room for it; nullopt when it should be there and cannot be read.
std::optional<std::uint32_t> dataDirectoryRva(const PeHeaders& pe, std::uint32_t index);

// The file's bytes from `rva` to the end of the section holding it. Only the part of a section
// stored in the file counts (its SizeOfRawData); a section cut off by the end of the file ends
// there. nullopt when no section holds `rva` or its stored bytes lie beyond the file.
std::optional<std::string_view> sectionBytesFrom(const PeHeaders& pe, std::uint64_t rva);

}  // namespace qfu
