#include "updater/extract_archive.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "updater/archive_rules.h"

namespace qfu {
namespace {

constexpr std::size_t kCopyBufferSize = 16384;

// Creates the folders along `path` below `folder`: every one that holds a part of the path, and
// with `includingLast` the path itself. False when one of them cannot be made.
bool createFolders(ExtractTarget& target, const std::wstring& folder, const std::wstring& path,
                   bool includingLast) {
  for (std::size_t at = path.find(L'\\', folder.size()); at != std::wstring::npos;
       at = path.find(L'\\', at + 1)) {
    if (!target.createFolder(path.substr(0, at))) return false;
  }
  return !includingLast || target.createFolder(path);
}

// Streams the open entry into `file`; false when the entry's data is damaged or a write fails.
bool copyEntry(ZipReader& reader, OutputFile& file) {
  std::vector<char> buffer(kCopyBufferSize);
  for (;;) {
    const std::optional<std::size_t> count = reader.read(buffer.data(), buffer.size());
    if (!count) return false;
    if (*count == 0) return true;
    if (!file.write(buffer.data(), *count)) return false;
  }
}

// Writes the described entry to `path` by way of `temporary`; false when it did not get there.
// Whatever fails, the temporary file goes again and an existing file at `path` stays as it was.
bool extractFile(ZipReader& reader, const ZipEntryInfo& info, const std::wstring& path,
                 const std::wstring& temporary, ExtractTarget& target) {
  if (!reader.openEntry()) return false;
  std::unique_ptr<OutputFile> file = target.createFile(temporary);
  if (file == nullptr) return false;
  const bool copied = copyEntry(reader, *file);
  const bool closed = file->close();
  file.reset();
  reader.closeEntry();
  if (!copied || !closed) {
    target.remove(temporary);
    return false;
  }
  // A read-only file refuses to be replaced. Usually there is no file there yet and this
  // fails, which is fine: the rename says whether the entry got into place.
  target.setAttributesAndTimes(path, kAttributeNormal, EntryTimes{});
  if (!target.rename(temporary, path)) {
    target.remove(temporary);
    return false;
  }
  target.setAttributesAndTimes(path, info.attributes, info.times);
  return true;
}

// What the first walk decided for one entry of the central directory.
struct PlannedEntry {
  std::wstring name;                 // decoded, or "#index" for a damaged entry
  std::optional<std::wstring> path;  // where it goes; empty when it is skipped
  std::wstring target;               // its relative name, as the report lists it
  std::wstring reason;               // why it is skipped
  bool isFolder = false;
  // The description it was judged by, so that the second walk meets the same entry.
  std::string storedName;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;

  bool matches(const ZipEntryInfo& info) const {
    return info.name == storedName && info.localHeaderOffset == localHeaderOffset &&
           info.compressedSize == compressedSize && info.uncompressedSize == uncompressedSize;
  }
};

struct Plan {
  std::vector<PlannedEntry> entries;  // by index, up to where the directory could be read
  bool directoryEnds = false;         // it could not be read up to its last entry
};

// The bytes of an entry in the archive, from its local header to the end of its stored data.
struct StoredSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// True when an entry whose stored data is `compressed` bytes unpacks to too much for them.
bool exceedsRatio(std::uint32_t compressed, std::uint32_t uncompressed) {
  return uncompressed > kRatioFreeEntrySize &&
         uncompressed > std::uint64_t{compressed} * kMaxEntryCompressionRatio;
}

std::wstring ratioReason() {
  return L"unpacks to more than " + std::to_wstring(kMaxEntryCompressionRatio) + L" times its size";
}

// Decides where `info`'s entry goes, or why not.
PlannedEntry planEntry(const ZipEntryInfo& info, const std::wstring& base, ArchiveKind kind,
                       const EntryNameDecoder& names) {
  PlannedEntry entry;
  entry.name = names.decode(info.name);
  entry.storedName = info.name;
  entry.localHeaderOffset = info.localHeaderOffset;
  entry.compressedSize = info.compressedSize;
  entry.uncompressedSize = info.uncompressedSize;
  entry.isFolder = (!entry.name.empty() && entry.name.back() == L'/') ||
                   (info.attributes & kAttributeDirectory) != 0;
  const EntryDecision decision = decideEntry(kind, entry.name);
  if (!decision.target) {
    entry.reason = decision.reason;
  } else if (!(entry.path = entryTargetPath(base, *decision.target))) {
    entry.reason = L"leads out of the folder";
  } else if (kind == ArchiveKind::kTranslator && entry.isFolder) {
    // Its name is right but it is a folder: made under the staged name, it would only block
    // the translator's file.
    entry.path.reset();
    entry.reason = L"a folder";
  } else if (!entry.isFolder && exceedsRatio(info.compressedSize, info.uncompressedSize)) {
    entry.path.reset();
    entry.reason = ratioReason();
  } else {
    entry.target = *decision.target;
  }
  return entry;
}

// The first walk: decides every entry and checks the archive's limits, touching nothing.
// nullopt, with `refusal` set, when the archive is to be refused whole.
std::optional<Plan> planEntries(ZipReader& reader, const std::wstring& base, ArchiveKind kind,
                                const EntryNameDecoder& names, std::wstring& refusal) {
  Plan plan;
  std::vector<StoredSpan> spans;
  std::uint64_t unpackedSize = 0;
  const auto count = static_cast<std::int32_t>(reader.entryCount());
  for (std::int32_t index = 0; index < count; ++index) {
    ZipEntryInfo info;
    const EntryStatus status = reader.describe(index, info);
    if (status == EntryStatus::kEndOfDirectory) {
      plan.directoryEnds = true;
      break;
    }
    if (status == EntryStatus::kDamaged) {
      PlannedEntry& damaged = plan.entries.emplace_back();
      damaged.name = L"#" + std::to_wstring(index);
      damaged.reason = L"damaged";
      continue;
    }
    // Every described entry counts here, written or not: a sound archive never shares bytes.
    spans.push_back(StoredSpan{info.localHeaderOffset, info.dataOffset + info.compressedSize});
    PlannedEntry& entry = plan.entries.emplace_back(planEntry(info, base, kind, names));
    if (entry.path && !entry.isFolder) unpackedSize += entry.uncompressedSize;
  }
  std::sort(spans.begin(), spans.end(),
            [](const StoredSpan& a, const StoredSpan& b) { return a.start < b.start; });
  for (std::size_t at = 1; at < spans.size(); ++at) {
    if (spans[at].start < spans[at - 1].end) {
      refusal = L"entries share their stored data";
      return std::nullopt;
    }
  }
  if (unpackedSize > kMaxArchiveUnpackedSize) {
    refusal =
        L"more than " + std::to_wstring(kMaxArchiveUnpackedSize >> 20) + L" MiB when unpacked";
    return std::nullopt;
  }
  return plan;
}

}  // namespace

std::wstring LatinOneNames::decode(std::string_view bytes) const {
  std::wstring name;
  name.reserve(bytes.size());
  for (const char byte : bytes) name += static_cast<wchar_t>(static_cast<unsigned char>(byte));
  return name;
}

std::optional<std::wstring> entryTargetPath(const std::wstring& folder, std::wstring_view name) {
  if (!name.empty() && name.back() == L'/') name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  for (const wchar_t c : name) {
    if (c == L'\\' || c == L':' || c == L'\0') return std::nullopt;
  }
  std::wstring path = folder;
  for (std::size_t start = 0;;) {
    std::size_t end = name.find(L'/', start);
    if (end == std::wstring_view::npos) end = name.size();
    const std::wstring_view part = name.substr(start, end - start);
    if (part.find_first_not_of(L". ") == std::wstring_view::npos) return std::nullopt;
    path.append(part);
    if (end == name.size()) return path;
    path += L'\\';
    start = end + 1;
  }
}

ExtractReport ExtractArchive(ZipSource& source, const std::wstring& folder, ArchiveKind kind,
                             ExtractTarget& target, const EntryNameDecoder& names) {
  ExtractReport report;
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  ZipReader reader;
  if (!reader.open(source)) {
    report.refusal = L"not a readable zip archive";
    return report;
  }
  if (reader.entryCount() > kMaxArchiveEntries) {
    report.refusal = L"more than " + std::to_wstring(kMaxArchiveEntries) + L" entries";
    return report;
  }
  const std::optional<Plan> plan = planEntries(reader, base, kind, names, report.refusal);
  if (!plan) return report;
  report.unpacked = true;
  const std::wstring temporary = base + std::wstring(kUnpackingFileName);
  for (std::size_t index = 0; index < plan->entries.size(); ++index) {
    const PlannedEntry& entry = plan->entries[index];
    if (!entry.path) {
      report.skipped.push_back(SkippedEntry{entry.name, entry.reason});
      continue;
    }
    // The second walk must meet the entry the first one judged; anything else is damage.
    ZipEntryInfo info;
    if (reader.describe(static_cast<std::int32_t>(index), info) != EntryStatus::kDescribed ||
        !entry.matches(info)) {
      report.skipped.push_back(SkippedEntry{entry.name, L"damaged"});
      continue;
    }
    if (entry.isFolder) {
      createFolders(target, base, *entry.path, true);
    } else if (!createFolders(target, base, *entry.path, false)) {
      report.skipped.push_back(SkippedEntry{entry.name, L"its folder cannot be made"});
    } else if (extractFile(reader, info, *entry.path, temporary, target)) {
      report.written.push_back(entry.target);
    } else {
      report.skipped.push_back(SkippedEntry{entry.name, L"damaged or cannot be written"});
    }
  }
  if (plan->directoryEnds) {
    report.skipped.push_back(SkippedEntry{L"#" + std::to_wstring(plan->entries.size()),
                                          L"the central directory cannot be read from here"});
  }
  return report;
}

ZipArchiveExtractor::ZipArchiveExtractor(ZipSourceOpener openSource, ExtractTarget& target,
                                         std::unique_ptr<const EntryNameDecoder> names)
    : openSource_(std::move(openSource)), target_(target), names_(std::move(names)) {}

ExtractReport ZipArchiveExtractor::extract(const std::wstring& archivePath,
                                           const std::wstring& folder, ArchiveKind kind) {
  const std::unique_ptr<ZipSource> source = openSource_(archivePath);
  if (source == nullptr) {
    ExtractReport report;
    report.refusal = L"cannot be opened";
    return report;
  }
  return ExtractArchive(*source, folder, kind, target_, *names_);
}

}  // namespace qfu
