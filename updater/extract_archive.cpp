#include "updater/extract_archive.h"

#include <utility>
#include <vector>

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

// Writes the described entry to `path` by way of `temporary`. Whatever fails, the temporary
// file goes again and an existing file at `path` stays as it was.
void extractFile(ZipReader& reader, const ZipEntryInfo& info, const std::wstring& path,
                 const std::wstring& temporary, ExtractTarget& target) {
  if (!reader.openEntry()) return;
  std::unique_ptr<OutputFile> file = target.createFile(temporary);
  if (file == nullptr) return;
  const bool copied = copyEntry(reader, *file);
  const bool closed = file->close();
  file.reset();
  reader.closeEntry();
  if (!copied || !closed) {
    target.remove(temporary);
    return;
  }
  // A read-only file refuses to be replaced. Usually there is no file there yet and this
  // fails, which is fine: the rename says whether the entry got into place.
  target.setAttributesAndTimes(path, kAttributeNormal, EntryTimes{});
  if (!target.rename(temporary, path)) {
    target.remove(temporary);
    return;
  }
  target.setAttributesAndTimes(path, info.attributes, info.times);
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

void ExtractArchive(ZipSource& source, const std::wstring& folder, ExtractTarget& target,
                    const EntryNameDecoder& names) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  ZipReader reader;
  if (!reader.open(source)) return;
  const std::wstring temporary = base + std::wstring(kUnpackingFileName);
  const auto count = static_cast<std::int32_t>(reader.entryCount());
  for (std::int32_t index = 0; index < count; ++index) {
    ZipEntryInfo info;
    const EntryStatus status = reader.describe(index, info);
    if (status == EntryStatus::kEndOfDirectory) return;
    if (status == EntryStatus::kDamaged) continue;
    const std::wstring name = names.decode(info.name);
    const std::optional<std::wstring> path = EntryTargetPath(base, name);
    if (!path) continue;
    const bool isFolder = name.back() == L'/' || (info.attributes & kAttributeDirectory) != 0;
    if (isFolder) {
      createFolders(target, base, *path, true);
    } else if (createFolders(target, base, *path, false)) {
      extractFile(reader, info, *path, temporary, target);
    }
  }
}

ZipArchiveExtractor::ZipArchiveExtractor(ZipSourceOpener openSource, ExtractTarget& target,
                                         std::unique_ptr<const EntryNameDecoder> names)
    : openSource_(std::move(openSource)), target_(target), names_(std::move(names)) {}

void ZipArchiveExtractor::extract(const std::wstring& archivePath, const std::wstring& folder) {
  const std::unique_ptr<ZipSource> source = openSource_(archivePath);
  if (source != nullptr) ExtractArchive(*source, folder, target_, *names_);
}

}  // namespace qfu
