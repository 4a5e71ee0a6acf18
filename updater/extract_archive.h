// Unpacking a zip archive into a folder, entry by entry, replacing files of the same names.
// The archive comes from a site that may be hostile, so unpacking runs in two walks over the
// central directory. The first writes nothing: it decides every entry (the kind's rules, the
// zip-slip rules, the ratio limit) and refuses the archive whole when it has too many entries,
// when what it would write declares too many bytes, or when two entries share stored bytes
// (the overlapping zip bomb). The second writes the entries the first let through. A damaged
// entry is skipped, and extraction goes on with the next one for as long as the central
// directory can be read. A file is written under a temporary name in the folder and renamed
// into place only once its data has passed the CRC check, so a damaged entry never replaces or
// half-writes a file. An entry never unpacks to more than its declared size (the reader stops
// there), so the declared sizes bound what is written.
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

// The most entries an archive may have; one with more is refused whole. The site's archives
// hold a few hundred files at most, and the bound keeps the first walk short.
inline constexpr std::uint32_t kMaxArchiveEntries = 4096;
// The most bytes the entries to be written may declare in all; an archive declaring more is
// refused whole. The same as the download limit: nothing the site serves unpacks to more.
inline constexpr std::uint64_t kMaxArchiveUnpackedSize = std::uint64_t{256} << 20;
// An entry that unpacks to more than kRatioFreeEntrySize bytes and to more than
// kMaxEntryCompressionRatio times its stored size is skipped. Deflate itself reaches about
// 1032:1 at most (a run of one byte); real text compresses about 3 to 10:1 and programs 2 to 3:1,
// far below 100:1, so only a file made to fill a disk gets there. Below the size a file of
// repeated bytes costs nothing, whatever its ratio.
inline constexpr std::uint32_t kRatioFreeEntrySize = 1u << 20;   // bytes unpacked at any ratio
inline constexpr std::uint32_t kMaxEntryCompressionRatio = 100;  // unpacked : stored, above that

// The temporary file, in `folder`, that an entry's data goes to before its rename.
inline constexpr std::wstring_view kUnpackingFileName = L"~QFupdate-unpacking.tmp";

// Where the entry whose decoded name is `name` goes in `folder` (which ends in a backslash):
// the folder plus the name with "/" turned into "\", without the "/" that ends a folder's name.
// nullopt for a name that could land anywhere else or that Windows would read as more than a
// relative path: empty; containing "\", ":" (a drive or a data stream) or a zero; starting
// with "/"; with an empty part ("a//b") or one made only of dots and spaces ("..", "."), which
// Windows would take as a step up or trim away.
std::optional<std::wstring> entryTargetPath(const std::wstring& folder, std::wstring_view name);

// Unpacks the archive in `source` into `folder` (a trailing backslash is added when missing)
// by the rules of `kind` (archive_rules.h). Folders are created, files written (with the
// folders above them) and given the entry's attributes and times. Damaged or unsafe entries,
// entries the kind does not allow and entries above the ratio limit are skipped and listed in
// the report. An archive that cannot be read, or that the limits above refuse, is reported as
// not unpacked, and then the target has not been touched at all.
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
