/*
 * Parses just enough of a PE image held in memory to look up data directories and map an RVA to
 * the bytes stored in the file. readPeHeaders checks the MZ and PE signatures and rejects a
 * section table that would run past the image. It records the offsets of the optional header, the
 * data directories and the section table, plus the image base. dataDirectoryRva and
 * sectionBytesFrom then work from the returned PeHeaders. Any failed little-endian read ends these
 * functions with nullopt.
 */
#include "updater/pe_image.h"

#include <algorithm>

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
constexpr std::uint64_t kDataDirectorySize = 8;

}  // namespace

std::optional<PeHeaders> readPeHeaders(std::string_view image) {
  std::uint16_t dosSignature = 0;
  std::uint32_t peOffset = 0;
  std::uint32_t peSignature = 0;
  if (!readLittleEndian16(image, 0, dosSignature) || dosSignature != kDosSignature ||
      !readLittleEndian32(image, kPeOffsetField, peOffset) ||
      !readLittleEndian32(image, peOffset, peSignature) || peSignature != kPeSignature) {
    return std::nullopt;
  }
  PeHeaders pe;
  pe.bytes = image;
  // The offset is widened to 64 bits before adding, so a peOffset near the 32-bit limit cannot
  // wrap. For example, peOffset 0x80 puts the file header at 0x84 and the optional header at 0x98.
  // NumberOfSections is at +2 and SizeOfOptionalHeader at +16.
  const std::uint64_t fileHeader = std::uint64_t{peOffset} + 4;
  pe.optionalHeader = fileHeader + kFileHeaderSize;
  std::uint16_t magic = 0;
  if (!readLittleEndian16(image, fileHeader + 2, pe.sectionCount) ||
      !readLittleEndian16(image, fileHeader + 16, pe.optionalHeaderSize) ||
      !readLittleEndian16(image, pe.optionalHeader, magic)) {
    return std::nullopt;
  }
  // The two layouts differ in the image base's width and where NumberOfRvaAndSizes and the
  // data directories lie.
  std::uint64_t directoryCountField = 0;
  if (magic == kPe32Magic) {
    std::uint32_t base = 0;
    if (!readLittleEndian32(image, pe.optionalHeader + 28, base)) return std::nullopt;
    pe.imageBase = base;
    // PE32+ drops BaseOfData and widens ImageBase and the four stack and heap sizes. Its count
    // field and directories therefore lie 16 bytes later than PE32's offsets of 92 and 96.
    directoryCountField = 92;
    pe.directories = 96;
  } else if (magic == kPe32PlusMagic) {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!readLittleEndian32(image, pe.optionalHeader + 24, low) ||
        !readLittleEndian32(image, pe.optionalHeader + 28, high)) {
      return std::nullopt;
    }
    pe.imageBase = std::uint64_t{high} << 32 | low;
    directoryCountField = 108;
    pe.directories = 112;
  } else {
    return std::nullopt;
  }
  // The section table follows the optional header at its declared size, which need not be where
  // the directories end.
  pe.sectionTable = pe.optionalHeader + pe.optionalHeaderSize;
  if (!readLittleEndian32(image, pe.optionalHeader + directoryCountField, pe.directoryCount) ||
      pe.sectionTable > image.size() ||
      kSectionHeaderSize * pe.sectionCount > image.size() - pe.sectionTable) {
    return std::nullopt;
  }
  return pe;
}

std::optional<std::uint32_t> dataDirectoryRva(const PeHeaders& pe, std::uint32_t index) {
  const std::uint64_t entry = pe.directories + kDataDirectorySize * index;
  // A directory beyond NumberOfRvaAndSizes, or not wholly inside the declared optional header,
  // reads as RVA 0, like an absent directory. For example, index 4 in PE32 is at 96 + 32 = 128 and
  // needs a header size of at least 136.
  if (index >= pe.directoryCount || entry + kDataDirectorySize > pe.optionalHeaderSize) return 0;
  std::uint32_t rva = 0;
  if (!readLittleEndian32(pe.bytes, pe.optionalHeader + entry, rva)) return std::nullopt;
  return rva;
}

std::optional<std::string_view> sectionBytesFrom(const PeHeaders& pe, std::uint64_t rva) {
  for (std::uint16_t i = 0; i < pe.sectionCount; ++i) {
    const std::uint64_t header = pe.sectionTable + kSectionHeaderSize * i;
    std::uint32_t address = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t storedAt = 0;
    if (!readLittleEndian32(pe.bytes, header + 12, address) ||
        !readLittleEndian32(pe.bytes, header + 16, storedSize) ||
        !readLittleEndian32(pe.bytes, header + 20, storedAt)) {
      return std::nullopt;
    }
    // Matching uses the section's stored size, not its virtual size, so an RVA in a section's
    // zero-filled tail matches nothing. When sections overlap, the first one listed wins.
    if (rva < address || rva - address >= storedSize) continue;
    const std::uint64_t begin = std::uint64_t{storedAt} + (rva - address);
    const std::uint64_t end = std::uint64_t{storedAt} + storedSize;
    if (begin > pe.bytes.size()) return std::nullopt;
    // The view runs from the RVA to the end of the section's stored bytes, cut at the image's end.
    // For example, with storedAt 0x400, size 0x200 and the RVA 0x10 into the section, the view
    // covers file bytes 0x410 up to 0x600.
    return pe.bytes.substr(
        static_cast<std::size_t>(begin),
        static_cast<std::size_t>(std::min<std::uint64_t>(end, pe.bytes.size()) - begin));
  }
  return std::nullopt;
}

}  // namespace qfu
