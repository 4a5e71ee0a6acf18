// Reads the import directories of a PE image. The way in is pe_image.h's: the data directories
// 1 and 13 of the optional header give the RVAs of the import descriptors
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
#include "updater/pe_image.h"

namespace qfu {
namespace {

constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kDelayImportDirectory = 13;
constexpr std::uint64_t kImportDescriptorSize = 20;
constexpr std::uint64_t kImportNameField = 12;
constexpr std::uint64_t kDelayDescriptorSize = 32;
constexpr std::uint64_t kDelayNameField = 4;
constexpr std::uint32_t kDelayRvaBased = 1;  // attributes: the descriptor holds RVAs, not VAs

// The zero-terminated name at `rva`; nullopt when it has no end within its section.
std::optional<std::string> nameAt(const PeHeaders& pe, std::uint64_t rva) {
  const std::optional<std::string_view> bytes = sectionBytesFrom(pe, rva);
  if (!bytes) return std::nullopt;
  const std::size_t end = bytes->find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(bytes->substr(0, end));
}

// Appends the names of the descriptor list at `rva` (descriptors of `size` bytes, the name's
// field at `nameField`) to `names`; false when the list is damaged.
bool readList(const PeHeaders& pe, std::uint32_t rva, std::uint64_t size, std::uint64_t nameField,
              bool delayLoad, std::vector<std::string>& names) {
  if (rva == 0) return true;
  const std::optional<std::string_view> list = sectionBytesFrom(pe, rva);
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
        if (name < pe.imageBase) return false;
        nameRva = name - pe.imageBase;
      }
    }
    std::optional<std::string> dll = nameAt(pe, nameRva);
    if (!dll) return false;
    names.push_back(std::move(*dll));
  }
}

}  // namespace

std::optional<std::vector<std::string>> importedDllsOf(std::string_view image) {
  const std::optional<PeHeaders> pe = readPeHeaders(image);
  if (!pe) return std::nullopt;
  const std::optional<std::uint32_t> importRva = dataDirectoryRva(*pe, kImportDirectory);
  const std::optional<std::uint32_t> delayImportRva = dataDirectoryRva(*pe, kDelayImportDirectory);
  if (!importRva || !delayImportRva) return std::nullopt;
  std::vector<std::string> names;
  if (!readList(*pe, *importRva, kImportDescriptorSize, kImportNameField, false, names) ||
      !readList(*pe, *delayImportRva, kDelayDescriptorSize, kDelayNameField, true, names))
    return std::nullopt;
  return names;
}

}  // namespace qfu
