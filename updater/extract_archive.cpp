#include "updater/extract_archive.h"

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

}  // namespace

std::wstring LatinOneNames::decode(std::string_view bytes) const {
  std::wstring name;
  name.reserve(bytes.size());
  for (const char byte : bytes) name += static_cast<wchar_t>(static_cast<unsigned char>(byte));
  return name;
}

std::optional<std::wstring> EntryTargetPath(const std::wstring& folder, std::wstring_view name) {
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
  report.unpacked = true;
  const std::wstring temporary = base + std::wstring(kUnpackingFileName);
  const auto count = static_cast<std::int32_t>(reader.entryCount());
  for (std::int32_t index = 0; index < count; ++index) {
    ZipEntryInfo info;
    const EntryStatus status = reader.describe(index, info);
    if (status == EntryStatus::kEndOfDirectory) return report;
    if (status == EntryStatus::kDamaged) {
      report.skipped.push_back(SkippedEntry{L"#" + std::to_wstring(index), L"damaged"});
      continue;
    }
    const std::wstring name = names.decode(info.name);
    const EntryDecision decision = DecideEntry(kind, name);
    if (!decision.target) {
      report.skipped.push_back(SkippedEntry{name, decision.reason});
      continue;
    }
    const std::optional<std::wstring> path = EntryTargetPath(base, *decision.target);
    if (!path) {
      report.skipped.push_back(SkippedEntry{name, L"leads out of the folder"});
      continue;
    }
    const bool isFolder = name.back() == L'/' || (info.attributes & kAttributeDirectory) != 0;
    if (isFolder) {
      createFolders(target, base, *path, true);
    } else if (!createFolders(target, base, *path, false)) {
      report.skipped.push_back(SkippedEntry{name, L"its folder cannot be made"});
    } else if (extractFile(reader, info, *path, temporary, target)) {
      report.written.push_back(*decision.target);
    } else {
      report.skipped.push_back(SkippedEntry{name, L"damaged or cannot be written"});
    }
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
