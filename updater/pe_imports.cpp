// Reads the import directories of a PE image. The way in is the one pe_version.cpp takes: the
// DOS header's e_lfanew leads to the PE signature, the file header and the optional header
// (PE32 or PE32+), whose data directories 1 and 13 give the RVAs of the import descriptors
// (20 bytes each, the DLL name's RVA at 12) and the delay-load descriptors (32 bytes each, the
// name at 4; a VA rather than an RVA when bit 0 of their attributes is clear). Both lists end
// with a descriptor whose name is 0. The section table maps RVAs to file offsets.
//
// Staying within bounds: every field is read through readLittleEndian16/32 (updater/bytes.h),
// which check the offset (as 64 bits, so no sum of file values wraps) against the image, and a
// list may not run past the section holding it, so a list without its end is damage rather than
// a long walk.
#include "updater/pe_imports.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "updater/bytes.h"

namespace qfu {
namespace {

constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint64_t kPeOffsetField = 0x3C;      // e_lfanew
constexpr std::uint64_t kFileHeaderSize = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr std::uint64_t kImportDescriptorSize = 20;
constexpr std::uint64_t kImportNameField = 12;
constexpr std::uint64_t kDelayDescriptorSize = 32;
constexpr std::uint64_t kDelayNameField = 4;
constexpr std::uint32_t kDelayRvaBased = 1;  // attributes: the descriptor holds RVAs, not VAs

struct Headers {
  std::uint64_t sectionTable = 0;  // file offset of the first section header
  std::uint16_t sectionCount = 0;
  std::uint64_t imageBase = 0;       // for delay-load descriptors that hold VAs
  std::uint32_t importRva = 0;       // 0: none
  std::uint32_t delayImportRva = 0;  // 0: none
};

std::optional<Headers> readHeaders(std::string_view image) {
  std::uint16_t dosSignature = 0;
  std::uint32_t peOffset = 0;
  std::uint32_t peSignature = 0;
  if (!readLittleEndian16(image, 0, dosSignature) || dosSignature != kDosSignature ||
      !readLittleEndian32(image, kPeOffsetField, peOffset) ||
      !readLittleEndian32(image, peOffset, peSignature) || peSignature != kPeSignature)
    return std::nullopt;
  const std::uint64_t fileHeader = std::uint64_t{peOffset} + 4;
  const std::uint64_t optionalHeader = fileHeader + kFileHeaderSize;
  Headers headers;
  std::uint16_t optionalHeaderSize = 0;
  std::uint16_t magic = 0;
  if (!readLittleEndian16(image, fileHeader + 2, headers.sectionCount) ||
      !readLittleEndian16(image, fileHeader + 16, optionalHeaderSize) ||
      !readLittleEndian16(image, optionalHeader, magic))
    return std::nullopt;
  // The two layouts differ in the image base's width and where the data directories lie.
  std::uint64_t directoryCountField = 0;
  std::uint64_t directories = 0;
  if (magic == kPe32Magic) {
    std::uint32_t base = 0;
    if (!readLittleEndian32(image, optionalHeader + 28, base)) return std::nullopt;
    headers.imageBase = base;
    directoryCountField = 92;
    directories = 96;
  } else if (magic == kPe32PlusMagic) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!readLittleEndian32(image, optionalHeader + 24, low) ||
        !readLittleEndian32(image, optionalHeader + 28, high))
      return std::nullopt;
    headers.imageBase = std::uint64_t{high} << 32 | low;
    directoryCountField = 108;
    directories = 112;
  } else {
    return std::nullopt;
  }
  std::uint32_t directoryCount = 0;
  if (!readLittleEndian32(image, optionalHeader + directoryCountField, directoryCount))
    return std::nullopt;
  // A directory the header has no room for, or does not count, is not there.
  const auto directoryRva = [&](std::uint32_t index, std::uint32_t& rva) {
    const std::uint64_t entry = directories + 8 * std::uint64_t{index};
    if (index >= directoryCount || entry + 8 > optionalHeaderSize) return true;
    return readLittleEndian32(image, optionalHeader + entry, rva);
  };
  headers.sectionTable = optionalHeader + optionalHeaderSize;
  if (!directoryRva(kImportDirectory, headers.importRva) ||
      !directoryRva(kDelayImportDirectory, headers.delayImportRva) ||
      headers.sectionTable + kSectionHeaderSize * headers.sectionCount > image.size())
    return std::nullopt;
  return headers;
}

// The file's bytes from `rva` to the end of the stored part of the section holding it.
std::optional<std::string_view> bytesFrom(std::string_view image, const Headers& headers,
                                          std::uint64_t rva) {
  for (std::uint16_t i = 0; i < headers.sectionCount; ++i) {
    const std::uint64_t header = headers.sectionTable + kSectionHeaderSize * i;
    std::uint32_t address = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t storedAt = 0;
    if (!readLittleEndian32(image, header + 12, address) ||
        !readLittleEndian32(image, header + 16, storedSize) ||
        !readLittleEndian32(image, header + 20, storedAt))
      return std::nullopt;
    if (rva < address || rva - address >= storedSize) continue;
    const std::uint64_t begin = std::uint64_t{storedAt} + (rva - address);
    const std::uint64_t end = std::uint64_t{storedAt} + storedSize;
    if (begin >= image.size()) return std::nullopt;
    const std::uint64_t stop = end < image.size() ? end : image.size();
    return image.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(stop - begin));
  }
  return std::nullopt;
}

// The zero-terminated name at `rva`; nullopt when it has no end within its section.
std::optional<std::string> nameAt(std::string_view image, const Headers& headers,
                                  std::uint64_t rva) {
  const std::optional<std::string_view> bytes = bytesFrom(image, headers, rva);
  if (!bytes) return std::nullopt;
  const std::size_t end = bytes->find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(bytes->substr(0, end));
}

// Appends the names of the descriptor list at `rva` (descriptors of `size` bytes, the name's
// field at `nameField`) to `names`; false when the list is damaged.
bool readList(std::string_view image, const Headers& headers, std::uint32_t rva, std::uint64_t size,
              std::uint64_t nameField, bool delayLoad, std::vector<std::string>& names) {
  if (rva == 0) return true;
  const std::optional<std::string_view> list = bytesFrom(image, headers, rva);
  if (!list) return false;
  for (std::uint64_t at = 0;; at += size) {
    std::uint32_t name = 0;
    if (at + size > list->size() || !readLittleEndian32(*list, at + nameField, name)) return false;
    if (name == 0) return true;
    std::uint64_t nameRva = name;
    if (delayLoad) {
      std::uint32_t attributes = 0;
      if (!readLittleEndian32(*list, at, attributes)) return false;
      if ((attributes & kDelayRvaBased) == 0) {
        if (name < headers.imageBase) return false;
        nameRva = name - headers.imageBase;
      }
    }
    std::optional<std::string> dll = nameAt(image, headers, nameRva);
    if (!dll) return false;
    names.push_back(std::move(*dll));
  }
}

}  // namespace

std::optional<std::vector<std::string>> importedDllsOf(std::string_view image) {
  const std::optional<Headers> headers = readHeaders(image);
  if (!headers) return std::nullopt;
  std::vector<std::string> names;
  if (!readList(image, *headers, headers->importRva, kImportDescriptorSize, kImportNameField, false,
                names) ||
      !readList(image, *headers, headers->delayImportRva, kDelayDescriptorSize, kDelayNameField,
                true, names))
    return std::nullopt;
  return names;
}

}  // namespace qfu
