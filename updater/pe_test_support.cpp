// Writes PE images the way the resource compiler and the linker lay them out: the DOS header
// pointing at the PE headers, a code section and a resource section, the resource tree with all
// its directories first, then the data entries, then the data (each on a 32-bit boundary). The
// image is written into a zeroed buffer of its final size, so every unwritten field and all
// padding are zero.
#include "updater/pe_test_support.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "updater/bytes.h"

namespace qfu::testing {
namespace {

// File offsets are multiples of 0x200 and RVAs of 0x1000; the code section sits at RVA 0x1000 and
// offset 0x200, the resource section at 0x2000 and 0x400, so an RVA taken as an offset points
// elsewhere.
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::size_t kPeHeaderOffset = 0x80;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kCodeRva = 0x1000;
constexpr std::uint32_t kCodeOffset = 0x200;
constexpr std::uint32_t kResourceRva = 0x2000;
constexpr std::uint32_t kResourceOffset = 0x400;
// Every resource and the Translation entry use this language; 6 and 16 are the RT_STRING and
// RT_VERSION type ids.
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
constexpr std::uint16_t kResourceTypeString = 6;
constexpr std::uint16_t kResourceTypeVersion = 16;
// High bit of a directory entry's offset: the entry leads to another directory rather than to a
// data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::size_t kStringsPerBlock = 16;

// Rounds up to a multiple of `alignment`, e.g. alignUp(0x234, 0x200) = 0x400; the result is cut to
// 32 bits.
std::uint32_t alignUp(std::size_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

void append16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// `text` as UTF-16 units; a character above U+FFFF (only where wchar_t is 32 bits) becomes a
// surrogate pair.
void appendUtf16(std::string& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    // E.g. U+1F600: 0x1F600 - 0x10000 = 0xF600, whose high 10 bits 0x3D give 0xD83D and low 10
    // bits 0x200 give 0xDE00.
    if (code > 0xFFFF) {
      append16(out, static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      append16(out, static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      append16(out, static_cast<std::uint16_t>(code));
    }
  }
}

void padTo32Bits(std::string& out) { out.resize(alignUp(out.size(), 4), '\0'); }

// --- The version tree ---

// Starts a node of the version tree on a 32-bit boundary: header, key and value. Its children
// follow; endNode sets its wLength, which (as the resource compiler writes it) leaves out the
// padding after the node's last byte.
std::size_t beginNode(std::string& out, std::wstring_view key, std::uint16_t type,
                      std::string_view value, std::uint16_t valueLength) {
  // The padding goes before the node, so no wLength counts the padding after its node: endNode
  // runs before the next node pads.
  padTo32Bits(out);
  const std::size_t start = out.size();
  // wLength, 0 until endNode; then wValueLength and wType.
  append16(out, 0);
  append16(out, valueLength);
  append16(out, type);
  appendUtf16(out, key);
  // The key's terminating zero unit, then padding so the value starts on a 32-bit boundary.
  append16(out, 0);
  padTo32Bits(out);
  out.append(value);
  return start;
}

void endNode(std::string& out, std::size_t start) {
  // Counts from the node's start to the current end, so it must run after all children are
  // written, each child's endNode before its parent's.
  put16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

std::string fixedFileInfo(const Version& version) {
  const std::uint32_t mostSignificant = (version.major & 0xFFFF) << 16 | (version.minor & 0xFFFF);
  const std::uint32_t leastSignificant =
      (version.build & 0xFFFF) << 16 | (version.revision & 0xFFFF);
  // 52 bytes, the size of VS_FIXEDFILEINFO; the fields not written (file flags, subtype, date)
  // stay 0.
  std::string info(52, '\0');
  put32(info, 0, 0xFEEF04BD);         // dwSignature
  put32(info, 4, 0x00010000);         // dwStrucVersion
  put32(info, 8, mostSignificant);    // dwFileVersionMS
  put32(info, 12, leastSignificant);  // dwFileVersionLS
  put32(info, 16, mostSignificant);   // dwProductVersionMS
  put32(info, 20, leastSignificant);  // dwProductVersionLS
  put32(info, 24, 0x3F);              // dwFileFlagsMask
  put32(info, 32, 0x00040004);        // dwFileOS: VOS_NT_WINDOWS32
  put32(info, 36, 2);                 // dwFileType: VFT_DLL
  return info;
}

std::string versionData(const Version& fileVersion,
                        const std::vector<VersionStringBlock>& stringBlocks) {
  std::string out;
  // wValueLength counts bytes for this binary value and for Translation, but UTF-16 units, zero
  // included, for text values.
  const std::size_t root = beginNode(out, L"VS_VERSION_INFO", 0, fixedFileInfo(fileVersion), 52);
  if (!stringBlocks.empty()) {
    const std::size_t stringFileInfo = beginNode(out, L"StringFileInfo", 1, {}, 0);
    for (const VersionStringBlock& block : stringBlocks) {
      const std::size_t table = beginNode(out, block.name, 1, {}, 0);
      for (const VersionValue& value : block.values) {
        std::string text;
        appendUtf16(text, value.text);
        append16(text, 0);
        endNode(out,
                beginNode(out, value.name, 1, text, static_cast<std::uint16_t>(text.size() / 2)));
      }
      endNode(out, table);
    }
    endNode(out, stringFileInfo);
  }
  // Written whether or not there are string blocks: language 0x409 and code page 1252 as two
  // 16-bit values.
  const std::size_t varFileInfo = beginNode(out, L"VarFileInfo", 1, {}, 0);
  std::string translation;
  append16(translation, kLanguageUsEnglish);
  append16(translation, 1252);
  endNode(out, beginNode(out, L"Translation", 0, translation, 4));
  endNode(out, varFileInfo);
  endNode(out, root);
  return out;
}

// --- The string table ---

// The RT_STRING blocks by id: block b holds the strings (b - 1) * 16 to (b - 1) * 16 + 15, each a
// 16-bit count of UTF-16 units and the units.
std::map<std::uint16_t, std::string> stringBlocks(const std::map<unsigned, std::wstring>& strings) {
  std::map<std::uint16_t, std::array<std::wstring, kStringsPerBlock>> slots;
  for (const auto& [id, text] : strings) {
    // Block ids are 16 bits, so ids from 0xFFFF * 16 = 1048560 on throw rather than wrap.
    if (id / kStringsPerBlock + 1 > 0xFFFF) throw std::out_of_range("string id past the table");
    // E.g. id 17 goes to block 2, slot 1; slots without an entry stay empty strings.
    slots[static_cast<std::uint16_t>(id / kStringsPerBlock + 1)][id % kStringsPerBlock] = text;
  }
  std::map<std::uint16_t, std::string> blocks;
  for (const auto& [block, texts] : slots) {
    std::string data;
    // All 16 slots are written, an empty one as a count of 0 with no units; the count is in UTF-16
    // units, so a surrogate pair counts 2.
    for (const std::wstring& text : texts) {
      std::string units;
      appendUtf16(units, text);
      append16(data, static_cast<std::uint16_t>(units.size() / 2));
      data += units;
    }
    blocks[block] = std::move(data);
  }
  return blocks;
}

// --- The resource section ---

using Resources = std::map<std::uint16_t, std::map<std::uint16_t, std::string>>;  // type, name

std::size_t directorySize(std::size_t entries) { return 16 + 8 * entries; }

void putDirectory(std::string& out, std::size_t at,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
  // Only id entries: NumberOfNamedEntries at +12 stays 0; the callers pass entries in ascending id
  // order, taken from std::map.
  put16(out, at + 14, static_cast<std::uint16_t>(entries.size()));  // NumberOfIdEntries
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put32(out, at + 16 + 8 * i, entries[i].first);
    put32(out, at + 20 + 8 * i, entries[i].second);
  }
}

// The section's bytes for `resources` (one language each), the section starting at
// `sectionRva`. Offsets are planned first, then everything is written in place.
std::string resourceSection(const Resources& resources, std::uint32_t sectionRva) {
  using Key = std::pair<std::uint16_t, std::uint16_t>;
  // Plans offsets from the section's start: the root directory, one directory per type, one per
  // resource with its single language entry, 16-byte data entries, then the data on 4-byte
  // boundaries. For one type with one resource: root 0 to 24, type 24 to 48, name 48 to 72, entry
  // 72 to 88, data from 88.
  std::size_t next = directorySize(resources.size());
  std::map<std::uint16_t, std::size_t> typeDirectories;
  std::map<Key, std::size_t> nameDirectories;
  std::map<Key, std::size_t> dataEntries;
  std::map<Key, std::size_t> dataOffsets;
  for (const auto& [type, names] : resources) {
    typeDirectories[type] = next;
    next += directorySize(names.size());
  }
  for (const auto& [type, names] : resources) {
    for (const auto& [name, data] : names) {
      nameDirectories[{type, name}] = next;
      next += directorySize(1);
    }
  }
  // nameDirectories iterates in (type, name) order, the same as the loops over `resources`, so
  // entries and data follow one order.
  for (const auto& [key, offset] : nameDirectories) {
    dataEntries[key] = next;
    next += 16;
  }
  for (const auto& [type, names] : resources) {
    for (const auto& [name, data] : names) {
      next = alignUp(next, 4);
      dataOffsets[{type, name}] = next;
      next += data.size();
    }
  }

  // Zeroed to the planned size, so named-entry counts, timestamps, versions, CodePage and padding
  // stay 0.
  std::string out(next, '\0');
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
  for (const auto& [type, names] : resources) {
    types.emplace_back(type, kSubdirectory | typeDirectories[type]);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nameEntries;
    for (const auto& [name, data] : names) {
      const Key key{type, name};
      nameEntries.emplace_back(name, kSubdirectory | nameDirectories[key]);
      putDirectory(out, nameDirectories[key],
                   {{kLanguageUsEnglish, static_cast<std::uint32_t>(dataEntries[key])}});
      // The data entry holds the data's RVA (section RVA plus offset), not its offset within the
      // section, then its size.
      put32(out, dataEntries[key], static_cast<std::uint32_t>(sectionRva + dataOffsets[key]));
      put32(out, dataEntries[key] + 4, static_cast<std::uint32_t>(data.size()));
      out.replace(dataOffsets[key], data.size(), data);
    }
    putDirectory(out, typeDirectories[type], nameEntries);
  }
  putDirectory(out, 0, types);
  return out;
}

// --- The headers ---

void putSectionHeader(std::string& image, std::size_t at, std::string_view name, std::uint32_t rva,
                      std::uint32_t virtualSize, std::uint32_t offset, std::uint32_t storedSize,
                      std::uint32_t characteristics) {
  image.replace(at, name.size(), name);
  put32(image, at + 8, virtualSize);
  put32(image, at + 12, rva);
  put32(image, at + 16, storedSize);
  put32(image, at + 20, offset);
  put32(image, at + 36, characteristics);
}

// The optional header's fields from SizeOfStackReserve on, pointer-sized in PE32+.
void putSizes(std::string& image, std::size_t at, bool wide, std::uint32_t stackReserve,
              std::uint32_t stackCommit, std::uint32_t heapReserve, std::uint32_t heapCommit) {
  // PE32+ holds these four as 64-bit fields; only their low halves are written, the high halves
  // stay 0.
  const std::size_t step = wide ? 8 : 4;
  put32(image, at, stackReserve);
  put32(image, at + step, stackCommit);
  put32(image, at + 2 * step, heapReserve);
  put32(image, at + 3 * step, heapCommit);
}

}  // namespace

std::string buildPeWithVersion(const PeImageContents& contents) {
  Resources resources;
  // Type 6 holds one resource per string block id, type 16 one version resource with id 1; with no
  // strings and no fileVersion the root directory has no entries.
  for (auto& [block, data] : stringBlocks(contents.stringTable)) {
    resources[kResourceTypeString][block] = std::move(data);
  }
  if (contents.fileVersion) {
    resources[kResourceTypeVersion][1] = versionData(*contents.fileVersion, contents.stringBlocks);
  }
  const std::string section = resourceSection(resources, kResourceRva);
  // E.g. a 0x234-byte section takes 0x400 file bytes and maps to 0x1000, so SizeOfImage becomes
  // 0x3000.
  const std::uint32_t resourceStored = alignUp(section.size(), kFileAlignment);
  const std::uint32_t resourceMapped = alignUp(section.size(), kSectionAlignment);

  const bool wide = contents.format == PeFormat::kPe32Plus;
  const std::size_t optionalHeaderSize = wide ? 240 : 224;
  const std::size_t fileHeader = kPeHeaderOffset + 4;
  const std::size_t optionalHeader = fileHeader + kFileHeaderSize;
  // Section table at 0x178 (PE32) or 0x188 (PE32+); with two 40-byte headers it ends by 0x1D8,
  // before 0x200, where SizeOfHeaders ends and the code section begins.
  const std::size_t sectionTable = optionalHeader + optionalHeaderSize;

  std::string image(kResourceOffset + resourceStored, '\0');
  put16(image, 0, 0x5A4D);  // "MZ"
  put32(image, 0x3C, kPeHeaderOffset);
  put32(image, kPeHeaderOffset, 0x00004550);  // "PE\0\0"

  put16(image, fileHeader, wide ? 0x8664 : 0x014C);  // Machine: x86-64 or i386
  put16(image, fileHeader + 2, 2);                   // NumberOfSections
  put16(image, fileHeader + 16, static_cast<std::uint16_t>(optionalHeaderSize));
  // Characteristics: executable image, a library; 32-bit machine or large-address aware.
  put16(image, fileHeader + 18, wide ? 0x2022 : 0x2102);

  put16(image, optionalHeader, wide ? 0x20B : 0x10B);  // Magic
  put32(image, optionalHeader + 4, kFileAlignment);    // SizeOfCode
  put32(image, optionalHeader + 8, resourceStored);    // SizeOfInitializedData
  put32(image, optionalHeader + 20, kCodeRva);         // BaseOfCode; no entry point
  if (wide) {
    put32(image, optionalHeader + 24, 0x80000000);  // ImageBase 0x180000000, low half
    put32(image, optionalHeader + 28, 0x1);
  } else {
    put32(image, optionalHeader + 24, kResourceRva);  // BaseOfData
    put32(image, optionalHeader + 28, 0x10000000);    // ImageBase
  }
  put32(image, optionalHeader + 32, kSectionAlignment);
  put32(image, optionalHeader + 36, kFileAlignment);
  put16(image, optionalHeader + 40, wide ? 6 : 4);                   // MajorOperatingSystemVersion
  put16(image, optionalHeader + 48, wide ? 6 : 4);                   // MajorSubsystemVersion
  put32(image, optionalHeader + 56, kResourceRva + resourceMapped);  // SizeOfImage
  put32(image, optionalHeader + 60, kCodeOffset);                    // SizeOfHeaders
  put16(image, optionalHeader + 68, 2);                              // Subsystem: GUI
  putSizes(image, optionalHeader + 72, wide, 0x100000, 0x1000, 0x100000, 0x1000);
  // Data directories begin 96 or 112 bytes in; NumberOfRvaAndSizes is the 4 bytes before them, and
  // the resource table is directory 2, at +16.
  const std::size_t directories = optionalHeader + (wide ? 112 : 96);
  put32(image, directories - 4, 16);  // NumberOfRvaAndSizes
  put32(image, directories + 16, kResourceRva);
  put32(image, directories + 20, static_cast<std::uint32_t>(section.size()));

  // .text maps one byte, the ret, but stores a full 0x200 bytes.
  putSectionHeader(image, sectionTable, ".text", kCodeRva, 1, kCodeOffset, kFileAlignment,
                   0x60000020);  // code, executable, readable
  putSectionHeader(image, sectionTable + kSectionHeaderSize, ".rsrc", kResourceRva,
                   static_cast<std::uint32_t>(section.size()), kResourceOffset, resourceStored,
                   0x40000040);  // initialized data, readable
  image[kCodeOffset] = '\xC3';   // ret
  image.replace(kResourceOffset, section.size(), section);
  return image;
}

// fileVersion keeps its default Version{} and the format stays PE32; only the string values carry
// the three versions.
PeImageContents legacyVersionFileContents(const Version& lua, const Version& library,
                                          const Version& manual) {
  PeImageContents contents;
  contents.stringBlocks = {{L"040904E4",
                            {{L"LuaVersion", dottedVersionText(lua)},
                             {L"LibVersion", dottedVersionText(library)},
                             {L"ManVersion", dottedVersionText(manual)}}}};
  return contents;
}

std::wstring dottedVersionText(const Version& version) {
  return std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) + L"." +
         std::to_wstring(version.build) + L"." + std::to_wstring(version.revision);
}

// The result of readLittleEndian16 is not checked; value starts at 0 for a read past the end.
std::uint16_t get16(const std::string& image, std::size_t offset) {
  std::uint16_t value = 0;
  readLittleEndian16(image, offset, value);
  return value;
}

std::uint32_t get32(const std::string& image, std::size_t offset) {
  std::uint32_t value = 0;
  readLittleEndian32(image, offset, value);
  return value;
}

void put16(std::string& image, std::size_t offset, std::uint16_t value) {
  // Checked in this order so no subtraction wraps: size 10 with offset 9 leaves 1 byte and throws.
  if (offset > image.size() || image.size() - offset < 2) throw std::out_of_range("put16");
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& image, std::size_t offset, std::uint32_t value) {
  // Low half first: when only 2 or 3 bytes remain, the low half is written before the second put16
  // throws.
  put16(image, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(image, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace qfu::testing
