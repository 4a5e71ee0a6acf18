// Unpacking a zip archive into a folder, entry by entry, replacing files of the same names.
// Nothing is reported: a damaged entry is skipped, and extraction goes on with the next one for
// as long as the central directory can be read. A file is written under a temporary name in the
// folder and renamed into place only once its data has passed the CRC check, so a damaged entry
// never replaces or half-writes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"
#include "updater/zip_reader.h"

namespace qfu {

// A file being written.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool write(const char* bytes, std::size_t length) = 0;
  // Closes the file; false when what was written may not all be there.
  virtual bool close() = 0;
};

// The file system the entries go to. Paths are Windows paths: the folder with its trailing
// backslash plus a relative path whose parts are separated by backslashes.
class ExtractTarget {
 public:
  virtual ~ExtractTarget() = default;
  // Creates a folder whose parent exists; an existing folder is no error.
  virtual bool createFolder(const std::wstring& path) = 0;
  // Creates the file, or truncates an existing one, for writing; null when that fails.
  virtual std::unique_ptr<OutputFile> createFile(const std::wstring& path) = 0;
  // Sets the file's times (unless times.base is kNone), then its attributes.
  virtual bool setAttributesAndTimes(const std::wstring& path, std::uint32_t attributes,
                                     const EntryTimes& times) = 0;
  virtual bool remove(const std::wstring& path) = 0;
  // Renames the file `from` to `to`, replacing a file `to` unless that one is read-only.
  virtual bool rename(const std::wstring& from, const std::wstring& to) = 0;
};

// Turns an entry name's bytes into a file name. On Windows the bytes are in the system's ANSI
// code page and the platform supplies that conversion; the portable core itself only knows
// Latin-1 (LatinOneNames), where each byte is the code point of the same number.
class EntryNameDecoder {
 public:
  virtual ~EntryNameDecoder() = default;
  virtual std::wstring decode(std::string_view bytes) const = 0;
};

class LatinOneNames final : public EntryNameDecoder {
 public:
  std::wstring decode(std::string_view bytes) const override;
};

// The temporary file, in `folder`, that an entry's data goes to before its rename.
inline constexpr std::wstring_view kUnpackingFileName = L"~QFupdate-unpacking.tmp";

// Where the entry whose decoded name is `name` goes in `folder` (which ends in a backslash):
// the folder plus the name with "/" turned into "\", without the "/" that ends a folder's name.
// nullopt for a name that could land anywhere else or that Windows would read as more than a
// relative path: empty; containing "\", ":" (a drive or a data stream) or a zero; starting
// with "/"; with an empty part ("a//b") or one made only of dots and spaces ("..", "."), which
// Windows would take as a step up or trim away.
std::optional<std::wstring> EntryTargetPath(const std::wstring& folder, std::wstring_view name);

// Unpacks the archive in `source` into `folder` (a trailing backslash is added when missing)
// by the rules of `kind` (archive_rules.h). Folders are created, files written (with the
// folders above them) and given the entry's attributes and times. Damaged or unsafe entries,
// and entries the kind does not allow, are skipped and listed in the report.
ExtractReport ExtractArchive(ZipSource& source, const std::wstring& folder, ArchiveKind kind,
                             ExtractTarget& target, const EntryNameDecoder& names);

// Opens an archive file for reading; null when it cannot be opened.
using ZipSourceOpener = std::function<std::unique_ptr<ZipSource>(const std::wstring& path)>;

// The platform's ArchiveExtractor made of the portable pieces: the platform supplies file
// access (the opener and the target) and the name decoding. An archive that cannot be opened
// is treated like a damaged one: nothing happens.
class ZipArchiveExtractor final : public ArchiveExtractor {
 public:
  // `target` must outlive the extractor; the extractor keeps the decoder.
  ZipArchiveExtractor(ZipSourceOpener openSource, ExtractTarget& target,
                      std::unique_ptr<const EntryNameDecoder> names);
  ExtractReport extract(const std::wstring& archivePath, const std::wstring& folder,
                        ArchiveKind kind) override;

 private:
  ZipSourceOpener openSource_;
  ExtractTarget& target_;
  std::unique_ptr<const EntryNameDecoder> names_;
};

}  // namespace qfu
