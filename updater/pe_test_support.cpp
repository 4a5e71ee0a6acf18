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

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::size_t kPeHeaderOffset = 0x80;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kCodeRva = 0x1000;
constexpr std::uint32_t kCodeOffset = 0x200;
constexpr std::uint32_t kResourceRva = 0x2000;
constexpr std::uint32_t kResourceOffset = 0x400;
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
constexpr std::uint16_t kResourceTypeString = 6;
constexpr std::uint16_t kResourceTypeVersion = 16;
constexpr std::uint32_t kSubdirectory = 0x80000000;
constexpr std::size_t kStringsPerBlock = 16;

std::uint32_t AlignUp(std::size_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

void Append16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// `text` as UTF-16 units; a character above U+FFFF (only where wchar_t is 32 bits) becomes a
// surrogate pair.
void AppendUtf16(std::string& out, std::wstring_view text) {
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code > 0xFFFF) {
      Append16(out, static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      Append16(out, static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      Append16(out, static_cast<std::uint16_t>(code));
    }
  }
}

void PadTo32Bits(std::string& out) { out.resize(AlignUp(out.size(), 4), '\0'); }

// --- The version tree ---

// Starts a node of the version tree on a 32-bit boundary: header, key and value. Its children
// follow; EndNode sets its wLength, which (as the resource compiler writes it) leaves out the
// padding after the node's last byte.
std::size_t BeginNode(std::string& out, std::wstring_view key, std::uint16_t type,
                      std::string_view value, std::uint16_t valueLength) {
  PadTo32Bits(out);
  const std::size_t start = out.size();
  Append16(out, 0);
  Append16(out, valueLength);
  Append16(out, type);
  AppendUtf16(out, key);
  Append16(out, 0);
  PadTo32Bits(out);
  out.append(value);
  return start;
}

void EndNode(std::string& out, std::size_t start) {
  Put16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

std::string FixedFileInfo(const Version& version) {
  const std::uint32_t mostSignificant = (version.major & 0xFFFF) << 16 | (version.minor & 0xFFFF);
  const std::uint32_t leastSignificant =
      (version.build & 0xFFFF) << 16 | (version.revision & 0xFFFF);
  std::string info(52, '\0');
  Put32(info, 0, 0xFEEF04BD);         // dwSignature
  Put32(info, 4, 0x00010000);         // dwStrucVersion
  Put32(info, 8, mostSignificant);    // dwFileVersionMS
  Put32(info, 12, leastSignificant);  // dwFileVersionLS
  Put32(info, 16, mostSignificant);   // dwProductVersionMS
  Put32(info, 20, leastSignificant);  // dwProductVersionLS
  Put32(info, 24, 0x3F);              // dwFileFlagsMask
  Put32(info, 32, 0x00040004);        // dwFileOS: VOS_NT_WINDOWS32
  Put32(info, 36, 2);                 // dwFileType: VFT_DLL
  return info;
}

std::string VersionData(const Version& fileVersion,
                        const std::vector<VersionStringBlock>& stringBlocks) {
  std::string out;
  const std::size_t root = BeginNode(out, L"VS_VERSION_INFO", 0, FixedFileInfo(fileVersion), 52);
  if (!stringBlocks.empty()) {
    const std::size_t stringFileInfo = BeginNode(out, L"StringFileInfo", 1, {}, 0);
    for (const VersionStringBlock& block : stringBlocks) {
      const std::size_t table = BeginNode(out, block.name, 1, {}, 0);
      for (const VersionValue& value : block.values) {
        std::string text;
        AppendUtf16(text, value.text);
        Append16(text, 0);
        EndNode(out,
                BeginNode(out, value.name, 1, text, static_cast<std::uint16_t>(text.size() / 2)));
      }
      EndNode(out, table);
    }
    EndNode(out, stringFileInfo);
  }
  const std::size_t varFileInfo = BeginNode(out, L"VarFileInfo", 1, {}, 0);
  std::string translation;
  Append16(translation, kLanguageUsEnglish);
  Append16(translation, 1252);
  EndNode(out, BeginNode(out, L"Translation", 0, translation, 4));
  EndNode(out, varFileInfo);
  EndNode(out, root);
  return out;
}

// --- The string table ---

// The RT_STRING blocks by id: block b holds the strings (b - 1) * 16 to (b - 1) * 16 + 15, each a
// 16-bit count of UTF-16 units and the units.
std::map<std::uint16_t, std::string> StringBlocks(const std::map<unsigned, std::wstring>& strings) {
  std::map<std::uint16_t, std::array<std::wstring, kStringsPerBlock>> slots;
  for (const auto& [id, text] : strings) {
    if (id / kStringsPerBlock + 1 > 0xFFFF) throw std::out_of_range("string id past the table");
    slots[static_cast<std::uint16_t>(id / kStringsPerBlock + 1)][id % kStringsPerBlock] = text;
  }
  std::map<std::uint16_t, std::string> blocks;
  for (const auto& [block, texts] : slots) {
    std::string data;
    for (const std::wstring& text : texts) {
      std::string units;
      AppendUtf16(units, text);
      Append16(data, static_cast<std::uint16_t>(units.size() / 2));
      data += units;
    }
    blocks[block] = std::move(data);
  }
  return blocks;
}

// --- The resource section ---

using Resources = std::map<std::uint16_t, std::map<std::uint16_t, std::string>>;  // type, name

std::size_t DirectorySize(std::size_t entries) { return 16 + 8 * entries; }

void PutDirectory(std::string& out, std::size_t at,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
  Put16(out, at + 14, static_cast<std::uint16_t>(entries.size()));  // NumberOfIdEntries
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Put32(out, at + 16 + 8 * i, entries[i].first);
    Put32(out, at + 20 + 8 * i, entries[i].second);
  }
}

// The section's bytes for `resources` (one language each), the section starting at
// `sectionRva`. Offsets are planned first, then everything is written in place.
std::string ResourceSection(const Resources& resources, std::uint32_t sectionRva) {
  using Key = std::pair<std::uint16_t, std::uint16_t>;
  std::size_t next = DirectorySize(resources.size());
  std::map<std::uint16_t, std::size_t> typeDirectories;
  std::map<Key, std::size_t> nameDirectories;
  std::map<Key, std::size_t> dataEntries;
  std::map<Key, std::size_t> dataOffsets;
  for (const auto& [type, names] : resources) {
    typeDirectories[type] = next;
    next += DirectorySize(names.size());
  }
  for (const auto& [type, names] : resources) {
    for (const auto& [name, data] : names) {
      nameDirectories[{type, name}] = next;
      next += DirectorySize(1);
    }
  }
  for (const auto& [key, offset] : nameDirectories) {
    dataEntries[key] = next;
    next += 16;
  }
  for (const auto& [type, names] : resources) {
    for (const auto& [name, data] : names) {
      next = AlignUp(next, 4);
      dataOffsets[{type, name}] = next;
      next += data.size();
    }
  }

  std::string out(next, '\0');
  std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
  for (const auto& [type, names] : resources) {
    types.emplace_back(type, kSubdirectory | typeDirectories[type]);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nameEntries;
    for (const auto& [name, data] : names) {
      const Key key{type, name};
      nameEntries.emplace_back(name, kSubdirectory | nameDirectories[key]);
      PutDirectory(out, nameDirectories[key],
                   {{kLanguageUsEnglish, static_cast<std::uint32_t>(dataEntries[key])}});
      Put32(out, dataEntries[key], static_cast<std::uint32_t>(sectionRva + dataOffsets[key]));
      Put32(out, dataEntries[key] + 4, static_cast<std::uint32_t>(data.size()));
      out.replace(dataOffsets[key], data.size(), data);
    }
    PutDirectory(out, typeDirectories[type], nameEntries);
  }
  PutDirectory(out, 0, types);
  return out;
}

// --- The headers ---

void PutSectionHeader(std::string& image, std::size_t at, std::string_view name, std::uint32_t rva,
                      std::uint32_t virtualSize, std::uint32_t offset, std::uint32_t storedSize,
                      std::uint32_t characteristics) {
  image.replace(at, name.size(), name);
  Put32(image, at + 8, virtualSize);
  Put32(image, at + 12, rva);
  Put32(image, at + 16, storedSize);
  Put32(image, at + 20, offset);
  Put32(image, at + 36, characteristics);
}

// The optional header's fields from SizeOfStackReserve on, pointer-sized in PE32+.
void PutSizes(std::string& image, std::size_t at, bool wide, std::uint32_t stackReserve,
              std::uint32_t stackCommit, std::uint32_t heapReserve, std::uint32_t heapCommit) {
  const std::size_t step = wide ? 8 : 4;
  Put32(image, at, stackReserve);
  Put32(image, at + step, stackCommit);
  Put32(image, at + 2 * step, heapReserve);
  Put32(image, at + 3 * step, heapCommit);
}

}  // namespace

std::string BuildPeWithVersion(const PeImageContents& contents) {
  Resources resources;
  for (auto& [block, data] : StringBlocks(contents.stringTable)) {
    resources[kResourceTypeString][block] = std::move(data);
  }
  if (contents.fileVersion) {
    resources[kResourceTypeVersion][1] = VersionData(*contents.fileVersion, contents.stringBlocks);
  }
  const std::string resourceSection = ResourceSection(resources, kResourceRva);
  const std::uint32_t resourceStored = AlignUp(resourceSection.size(), kFileAlignment);
  const std::uint32_t resourceMapped = AlignUp(resourceSection.size(), kSectionAlignment);

  const bool wide = contents.format == PeFormat::kPe32Plus;
  const std::size_t optionalHeaderSize = wide ? 240 : 224;
  const std::size_t fileHeader = kPeHeaderOffset + 4;
  const std::size_t optionalHeader = fileHeader + kFileHeaderSize;
  const std::size_t sectionTable = optionalHeader + optionalHeaderSize;

  std::string image(kResourceOffset + resourceStored, '\0');
  Put16(image, 0, 0x5A4D);  // "MZ"
  Put32(image, 0x3C, kPeHeaderOffset);
  Put32(image, kPeHeaderOffset, 0x00004550);  // "PE\0\0"

  Put16(image, fileHeader, wide ? 0x8664 : 0x014C);  // Machine: x86-64 or i386
  Put16(image, fileHeader + 2, 2);                   // NumberOfSections
  Put16(image, fileHeader + 16, static_cast<std::uint16_t>(optionalHeaderSize));
  // Characteristics: executable image, a library; 32-bit machine or large-address aware.
  Put16(image, fileHeader + 18, wide ? 0x2022 : 0x2102);

  Put16(image, optionalHeader, wide ? 0x20B : 0x10B);  // Magic
  Put32(image, optionalHeader + 4, kFileAlignment);    // SizeOfCode
  Put32(image, optionalHeader + 8, resourceStored);    // SizeOfInitializedData
  Put32(image, optionalHeader + 20, kCodeRva);         // BaseOfCode; no entry point
  if (wide) {
    Put32(image, optionalHeader + 24, 0x80000000);  // ImageBase 0x180000000, low half
    Put32(image, optionalHeader + 28, 0x1);
  } else {
    Put32(image, optionalHeader + 24, kResourceRva);  // BaseOfData
    Put32(image, optionalHeader + 28, 0x10000000);    // ImageBase
  }
  Put32(image, optionalHeader + 32, kSectionAlignment);
  Put32(image, optionalHeader + 36, kFileAlignment);
  Put16(image, optionalHeader + 40, wide ? 6 : 4);                   // MajorOperatingSystemVersion
  Put16(image, optionalHeader + 48, wide ? 6 : 4);                   // MajorSubsystemVersion
  Put32(image, optionalHeader + 56, kResourceRva + resourceMapped);  // SizeOfImage
  Put32(image, optionalHeader + 60, kCodeOffset);                    // SizeOfHeaders
  Put16(image, optionalHeader + 68, 2);                              // Subsystem: GUI
  PutSizes(image, optionalHeader + 72, wide, 0x100000, 0x1000, 0x100000, 0x1000);
  const std::size_t directories = optionalHeader + (wide ? 112 : 96);
  Put32(image, directories - 4, 16);  // NumberOfRvaAndSizes
  Put32(image, directories + 16, kResourceRva);
  Put32(image, directories + 20, static_cast<std::uint32_t>(resourceSection.size()));

  PutSectionHeader(image, sectionTable, ".text", kCodeRva, 1, kCodeOffset, kFileAlignment,
                   0x60000020);  // code, executable, readable
  PutSectionHeader(image, sectionTable + kSectionHeaderSize, ".rsrc", kResourceRva,
                   static_cast<std::uint32_t>(resourceSection.size()), kResourceOffset,
                   resourceStored, 0x40000040);  // initialized data, readable
  image[kCodeOffset] = '\xC3';                   // ret
  image.replace(kResourceOffset, resourceSection.size(), resourceSection);
  return image;
}

PeImageContents LegacyVersionFileContents(const Version& lua, const Version& library,
                                          const Version& manual) {
  PeImageContents contents;
  contents.stringBlocks = {{L"040904E4",
                            {{L"LuaVersion", DottedVersionText(lua)},
                             {L"LibVersion", DottedVersionText(library)},
                             {L"ManVersion", DottedVersionText(manual)}}}};
  return contents;
}

std::wstring DottedVersionText(const Version& version) {
  return std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) + L"." +
         std::to_wstring(version.build) + L"." + std::to_wstring(version.revision);
}

std::uint16_t Get16(const std::string& image, std::size_t offset) {
  std::uint16_t value = 0;
  readLittleEndian16(image, offset, value);
  return value;
}

std::uint32_t Get32(const std::string& image, std::size_t offset) {
  std::uint32_t value = 0;
  readLittleEndian32(image, offset, value);
  return value;
}

void Put16(std::string& image, std::size_t offset, std::uint16_t value) {
  if (offset > image.size() || image.size() - offset < 2) throw std::out_of_range("Put16");
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& image, std::size_t offset, std::uint32_t value) {
  Put16(image, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(image, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace qfu::testing
