// Reads version information from the bytes of a PE image without loading it, for the native
// tests, the release checks (qfu_site_check) and the updater's look at its own signers; the
// Windows program reads installed versions through the system's version library instead, so
// PeVersionReader runs in the native tests only (pe_version.h).
//
// The way in is pe_image.h's: data directory 2 gives the RVA of the resource tree, and the
// section table maps that RVA, and the RVAs of the resource data, to file offsets. The tree
// has three levels (type, name, language); RT_VERSION data is a VS_VERSIONINFO tree of nodes
// (wLength, wValueLength, wType, a zero-terminated UTF-16 key, then the value and the children,
// each on a 32-bit boundary counted from the start of the data); RT_STRING data holds 16
// counted strings.
//
// Staying within bounds: every field is read through slice and readLittleEndian16/32
// (updater/bytes.h), which check the offset (as 64 bits, so no sum of file values wraps) against
// the bytes they are given and fail instead of reading past them. The resource tree is walked to
// its fixed depth only, so a directory that points back at itself ends the walk as damage rather
// than looping. Version nodes must lie within their parent and are at least a header long, so
// walking the children always moves forward. Nothing is copied but node keys and the strings
// returned, which 16-bit lengths bound.
#include "updater/pe_version.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "updater/bytes.h"
#include "updater/pe_image.h"

namespace qfu {
namespace {

constexpr std::uint32_t kResourceDirectoryIndex = 2;

constexpr std::uint32_t kResourceTypeString = 6;    // RT_STRING
constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint64_t kResourceDirectoryHeaderSize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint32_t kHighBit = 0x80000000;  // entry name: a string; entry target: a directory
constexpr unsigned kStringsPerBlock = 16;

constexpr std::uint64_t kNodeHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::uint16_t kNodeTypeText = 1;    // wValueLength counts UTF-16 units, not bytes
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t kFixedFileInfoSize = 52;
constexpr std::wstring_view kVersionInfoKey = L"VS_VERSION_INFO";
constexpr std::wstring_view kStringFileInfoKey = L"StringFileInfo";

bool fits(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::optional<std::string_view> slice(std::string_view bytes, std::uint64_t offset,
                                      std::uint64_t size) {
  if (!fits(bytes, offset, size)) return std::nullopt;
  return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::uint64_t alignTo32Bits(std::uint64_t offset) { return (offset + 3) & ~std::uint64_t{3}; }

// UTF-16 units (little-endian bytes, an even count) as a wide string: copied where wchar_t is
// 16 bits (Windows), surrogate pairs combined where it is 32 bits (Linux). An unpaired
// surrogate is kept as it is, so nothing is lost.
std::wstring wideFromUtf16(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size() / 2);
  std::uint16_t unit = 0;
  for (std::uint64_t at = 0; readLittleEndian16(bytes, at, unit); at += 2) {
    std::uint16_t next = 0;
    if constexpr (sizeof(wchar_t) == 4) {
      if (unit >= 0xD800 && unit < 0xDC00 && readLittleEndian16(bytes, at + 2, next) &&
          next >= 0xDC00 && next < 0xE000) {
        text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
        at += 2;
        continue;
      }
    }
    text.push_back(static_cast<wchar_t>(unit));
  }
  return text;
}

// The zero-terminated UTF-16 text at `offset` of `bytes`; `end` becomes the offset after its
// terminating zero. nullopt when `bytes` holds no zero after `offset`.
std::optional<std::wstring> terminatedText(std::string_view bytes, std::uint64_t offset,
                                           std::uint64_t& end) {
  std::uint16_t unit = 0;
  for (std::uint64_t at = offset; readLittleEndian16(bytes, at, unit); at += 2) {
    if (unit == 0) {
      end = at + 2;
      return wideFromUtf16(
          bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(at - offset)));
    }
  }
  return std::nullopt;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  const auto fold = [](wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// --- The resource tree ---

struct ResourceTree {
  PeHeaders pe;
  std::string_view tree;  // from the root to the end of its section; directory offsets count here
};

// The resource tree of `image`, when its headers are all there and it has one.
std::optional<ResourceTree> readResourceTree(std::string_view image) {
  const std::optional<PeHeaders> pe = readPeHeaders(image);
  if (!pe) return std::nullopt;
  const std::optional<std::uint32_t> root = dataDirectoryRva(*pe, kResourceDirectoryIndex);
  if (!root || *root == 0) return std::nullopt;
  const std::optional<std::string_view> tree = sectionBytesFrom(*pe, *root);
  if (!tree) return std::nullopt;
  return ResourceTree{*pe, *tree};
}

// The entries (8 bytes each: name, target) of the directory at `offset`; nullopt unless they all
// lie within the tree.
std::optional<std::string_view> directoryEntries(const ResourceTree& resources,
                                                 std::uint64_t offset) {
  std::uint16_t namedCount = 0;
  std::uint16_t idCount = 0;
  if (!readLittleEndian16(resources.tree, offset + 12, namedCount) ||
      !readLittleEndian16(resources.tree, offset + 14, idCount)) {
    return std::nullopt;
  }
  return slice(resources.tree, offset + kResourceDirectoryHeaderSize,
               kResourceEntrySize * (std::uint64_t{namedCount} + idCount));
}

// The directory that the root entry with the number `type` leads to.
std::optional<std::uint32_t> typeDirectory(const ResourceTree& resources, std::uint32_t type) {
  const std::optional<std::string_view> entries = directoryEntries(resources, 0);
  if (!entries) return std::nullopt;
  for (std::uint64_t at = 0; at < entries->size(); at += kResourceEntrySize) {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
    if (readLittleEndian32(*entries, at, name) && readLittleEndian32(*entries, at + 4, target) &&
        name == type && (target & kHighBit) != 0) {
      return target & ~kHighBit;
    }
  }
  return std::nullopt;
}

// The target of the first entry of the directory at `offset`.
std::optional<std::uint32_t> firstTarget(const ResourceTree& resources, std::uint64_t offset) {
  const std::optional<std::string_view> entries = directoryEntries(resources, offset);
  std::uint32_t target = 0;
  if (!entries || !readLittleEndian32(*entries, 4, target)) return std::nullopt;
  return target;
}

// The data of the first language in the directory at `offset` (one name's languages): its entry
// must lead to a data entry (RVA, size), whose bytes must all be stored in one section.
std::optional<std::string_view> firstLanguageData(const ResourceTree& resources,
                                                  std::uint64_t offset) {
  const std::optional<std::uint32_t> dataEntry = firstTarget(resources, offset);
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  if (!dataEntry || (*dataEntry & kHighBit) != 0 ||
      !readLittleEndian32(resources.tree, *dataEntry, rva) ||
      !readLittleEndian32(resources.tree, std::uint64_t{*dataEntry} + 4, size)) {
    return std::nullopt;
  }
  const std::optional<std::string_view> section = sectionBytesFrom(resources.pe, rva);
  if (!section) return std::nullopt;
  return slice(*section, 0, size);
}

// The data of the first name, first language, of the resources of `type`.
std::optional<std::string_view> firstResourceData(std::string_view image, std::uint32_t type) {
  const std::optional<ResourceTree> resources = readResourceTree(image);
  if (!resources) return std::nullopt;
  const std::optional<std::uint32_t> directoryOfType = typeDirectory(*resources, type);
  if (!directoryOfType) return std::nullopt;
  const std::optional<std::uint32_t> nameDirectory = firstTarget(*resources, *directoryOfType);
  if (!nameDirectory || (*nameDirectory & kHighBit) == 0) return std::nullopt;
  return firstLanguageData(*resources, *nameDirectory & ~kHighBit);
}

// --- The version tree ---

// One node, as offsets into the version data (whose start the 32-bit alignment counts from).
struct VersionNode {
  std::uint64_t end = 0;  // start + wLength
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  std::wstring key;
  std::uint64_t value = 0;  // the aligned offset after the key
};

// The node at `start`, which must end by `limit`, the end of its parent.
std::optional<VersionNode> nodeAt(std::string_view data, std::uint64_t start, std::uint64_t limit) {
  std::uint16_t length = 0;
  VersionNode node;
  if (!readLittleEndian16(data, start, length) ||
      !readLittleEndian16(data, start + 2, node.valueLength) ||
      !readLittleEndian16(data, start + 4, node.type) || length < kNodeHeaderSize ||
      start + length > limit) {
    return std::nullopt;
  }
  node.end = start + length;
  std::uint64_t keyEnd = 0;
  std::optional<std::wstring> key = terminatedText(data.substr(0, node.end), start + 6, keyEnd);
  if (!key) return std::nullopt;
  node.key = std::move(*key);
  node.value = alignTo32Bits(keyEnd);
  return node;
}

// The first child of `parent` whose key is `key`; nullopt when there is none or a child before
// it is damaged.
std::optional<VersionNode> childNamed(std::string_view data, const VersionNode& parent,
                                      std::wstring_view key) {
  const std::uint64_t valueBytes =
      parent.type == kNodeTypeText ? std::uint64_t{parent.valueLength} * 2 : parent.valueLength;
  for (std::uint64_t at = alignTo32Bits(parent.value + valueBytes); at < parent.end;) {
    std::optional<VersionNode> child = nodeAt(data, at, parent.end);
    if (!child) return std::nullopt;
    if (sameName(child->key, key)) return child;
    at = alignTo32Bits(child->end);
  }
  return std::nullopt;
}

// The root node of the version data, when its key is right.
std::optional<VersionNode> versionRoot(std::string_view data) {
  std::optional<VersionNode> root = nodeAt(data, 0, data.size());
  if (!root || root->key != kVersionInfoKey) return std::nullopt;
  return root;
}

}  // namespace

Version fixedFileVersionOf(std::string_view image) {
  const std::optional<std::string_view> data = firstResourceData(image, kResourceTypeVersion);
  if (!data) return Version{};
  const std::optional<VersionNode> root = versionRoot(*data);
  std::uint32_t signature = 0;
  std::uint32_t mostSignificant = 0;
  std::uint32_t leastSignificant = 0;
  // The value must hold the whole VS_FIXEDFILEINFO and end within the node.
  if (!root || root->valueLength < kFixedFileInfoSize ||
      root->value + root->valueLength > root->end ||
      !readLittleEndian32(*data, root->value, signature) || signature != kFixedFileInfoSignature ||
      !readLittleEndian32(*data, root->value + 8, mostSignificant) ||
      !readLittleEndian32(*data, root->value + 12, leastSignificant)) {
    return Version{};
  }
  return Version{mostSignificant >> 16, mostSignificant & 0xFFFF, leastSignificant >> 16,
                 leastSignificant & 0xFFFF};
}

std::optional<std::wstring> versionStringOf(std::string_view image, std::wstring_view blockName,
                                            std::wstring_view valueName) {
  const std::optional<std::string_view> data = firstResourceData(image, kResourceTypeVersion);
  if (!data) return std::nullopt;
  std::optional<VersionNode> node = versionRoot(*data);
  if (node) node = childNamed(*data, *node, kStringFileInfoKey);
  if (node) node = childNamed(*data, *node, blockName);
  if (node) node = childNamed(*data, *node, valueName);
  if (!node) return std::nullopt;
  // The value's own length is left aside (writers disagree on whether it counts bytes or
  // units); the text runs to its zero, which must lie within the node. A node without room for
  // a value holds the empty text.
  if (node->value >= node->end) return std::wstring();
  std::uint64_t end = 0;
  return terminatedText(data->substr(0, static_cast<std::size_t>(node->end)), node->value, end);
}

std::map<unsigned, std::wstring> stringTableOf(std::string_view image) {
  std::map<unsigned, std::wstring> table;
  const std::optional<ResourceTree> resources = readResourceTree(image);
  if (!resources) return table;
  const std::optional<std::uint32_t> directoryOfType =
      typeDirectory(*resources, kResourceTypeString);
  if (!directoryOfType) return table;
  const std::optional<std::string_view> blocks = directoryEntries(*resources, *directoryOfType);
  if (!blocks) return table;
  for (std::uint64_t entry = 0; entry < blocks->size(); entry += kResourceEntrySize) {
    std::uint32_t block = 0;
    std::uint32_t target = 0;
    // Block ids are 16-bit numbers from 1; block b holds the strings (b - 1) * 16 and on.
    if (!readLittleEndian32(*blocks, entry, block) ||
        !readLittleEndian32(*blocks, entry + 4, target) || block == 0 || block > 0xFFFF ||
        (target & kHighBit) == 0) {
      continue;
    }
    const std::optional<std::string_view> data = firstLanguageData(*resources, target & ~kHighBit);
    if (!data) continue;
    std::uint64_t at = 0;
    for (unsigned i = 0; i < kStringsPerBlock; ++i) {
      std::uint16_t length = 0;
      if (!readLittleEndian16(*data, at, length)) break;
      const std::optional<std::string_view> units = slice(*data, at + 2, std::uint64_t{length} * 2);
      if (!units) break;
      if (length != 0) table[(block - 1) * kStringsPerBlock + i] = wideFromUtf16(*units);
      at += 2 + units->size();
    }
  }
  return table;
}

Version PeVersionReader::fileVersion(const std::wstring& path) {
  const std::optional<std::string> image = files_.read(path, kVersionFileReadLimit);
  return image ? fixedFileVersionOf(*image) : Version{};
}

std::optional<Version> PeVersionReader::versionString(const std::wstring& path,
                                                      std::wstring_view name) {
  const std::optional<std::string> image = files_.read(path, kVersionFileReadLimit);
  if (!image) return std::nullopt;
  const std::optional<std::wstring> text = versionStringOf(*image, kVersionStringBlock, name);
  return text ? parseVersionText(*text) : std::nullopt;
}

}  // namespace qfu
