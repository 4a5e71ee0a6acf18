// Helpers for the zip reader's and the extraction's tests and for the fuzzing entry: an
// in-memory ExtractTarget that behaves like a Windows folder, scratch folders where archives are
// made with Info-ZIP's zip and Python's zipfile, byte patching, and one run of the reader and
// the extraction over arbitrary bytes. No GoogleTest here: the fuzzing entry links it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "updater/extract_archive.h"
#include "updater/zip_reader.h"

namespace qfu {

// Reports compare and print in test expectations (platform.h keeps its types plain).
inline bool operator==(const SkippedEntry& a, const SkippedEntry& b) {
  return a.name == b.name && a.reason == b.reason;
}
void PrintTo(const SkippedEntry& entry, std::ostream* out);

}  // namespace qfu

namespace qfu::zip_testing {

// A file of the in-memory target.
struct FakeFile {
  std::string bytes;
  std::uint32_t attributes = kAttributeNormal;
  EntryTimes times;
};

// An ExtractTarget in memory with the Windows behaviours the extraction must cope with: a file
// or folder needs its parent folder; a read-only file cannot be opened for writing, replaced or
// removed; a file still open cannot be renamed or removed. Names compare case-sensitively.
class MemoryExtractTarget final : public ExtractTarget {
 public:
  // `root` exists from the start; it ends in a backslash.
  explicit MemoryExtractTarget(std::wstring root);
  MemoryExtractTarget(const MemoryExtractTarget&) = delete;
  MemoryExtractTarget& operator=(const MemoryExtractTarget&) = delete;

  bool createFolder(const std::wstring& path) override;
  std::unique_ptr<OutputFile> createFile(const std::wstring& path) override;
  bool setAttributesAndTimes(const std::wstring& path, std::uint32_t attributes,
                             const EntryTimes& times) override;
  bool remove(const std::wstring& path) override;
  bool rename(const std::wstring& from, const std::wstring& to) override;

  // Puts a file there, as if it had been there before the extraction.
  void addFile(const std::wstring& path, std::string bytes, std::uint32_t attributes);
  // The paths of all files, sorted.
  std::vector<std::wstring> filePaths() const;
  // What went against the rules of a safe extraction: a path handed in that lies outside the
  // root or steps up out of it, a file still open. Empty when all is well.
  std::string faults() const;

  const std::wstring root;
  std::map<std::wstring, FakeFile> files;
  std::set<std::wstring> folders;   // without trailing backslash; the root's among them
  std::vector<std::wstring> paths;  // every path handed to the target, in order
  // When set, a write fails once the bytes written in all would pass it (a full disk).
  std::optional<std::size_t> spaceLeft;

 private:
  class File;
  bool parentExists(const std::wstring& path) const;
  void note(const std::wstring& path) { paths.push_back(path); }

  std::set<std::wstring> openFiles_;
};

// Text of `count` numbered lines that deflates well; a few thousand lines span several of the
// reader's 16 KiB input buffers.
std::string linesOfText(int count);
// Bytes that do not deflate (a fixed pseudo-random sequence): deflate can only wrap them in
// stored blocks.
std::string noiseBytes(std::size_t count);

// A folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Test output only: each character below 0x100 as that byte, anything else as '?'.
std::string narrow(const std::wstring& text);

// Runs `command` with the shell in `folder`; throws std::runtime_error with the command's output
// when it does not exit with 0.
void runShell(const std::string& command, const std::filesystem::path& folder);
// Runs the Python program `program` with python3 in `folder`, the same way.
void runPython(const std::string& program, const std::filesystem::path& folder);

// Writes each file (a "/"-separated relative name, its folders made as needed) under `folder`.
void writeFiles(const std::filesystem::path& folder,
                const std::vector<std::pair<std::string, std::string>>& files);
// Makes "archive.zip" in `folder` with Python's zipfile and returns its bytes. `body` runs with
// `archive` open for writing and these helpers: add(name, data=b'', method=ZIP_DEFLATED,
// date=(2001, 2, 3, 4, 5, 6), mode=0o100644, attr=None, extra=b'') writes an entry with the raw
// name given (attr, when given, is the whole external attributes field), read(name) gives a
// file's bytes.
std::string makeArchiveWithPython(const std::filesystem::path& folder, const std::string& body);

std::string readBinaryFile(const std::filesystem::path& path);
void writeBinaryFile(const std::filesystem::path& path, std::string_view bytes);

// The positions of every 4-byte little-endian `signature` in `bytes`, in order.
std::vector<std::size_t> findSignatures(std::string_view bytes, std::uint32_t signature);
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kCentralRecordSignature = 0x02014B50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;

std::uint16_t get16(std::string_view bytes, std::size_t at);
std::uint32_t get32(std::string_view bytes, std::size_t at);
void put16(std::string& bytes, std::size_t at, std::uint16_t value);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);

// Where an entry's records lie in a sound archive without a stub, in directory order.
struct EntryHeaders {
  std::size_t central = 0;  // its central record
  std::size_t local = 0;    // its local header
};
// Walks the central directory that the last end record names; throws std::runtime_error when
// the archive is not sound.
std::vector<EntryHeaders> listEntryHeaders(std::string_view bytes);
// The bytes of the central record at `central`, with its name, extra field and comment.
std::string centralRecord(std::string_view bytes, std::size_t central);
// An archive of `front` (local headers and data) followed by `records` as its central directory
// and an end record that counts them.
std::string assembleArchive(std::string_view front, const std::vector<std::string>& records);

// One entry as the reader handed it out whole.
struct ReadEntry {
  std::string name;
  std::string data;
};

// The folder every extraction of exerciseZipBytes unpacks into.
inline constexpr std::wstring_view kExerciseRoot = L"C:\\Unpacked\\";

// One extraction of exerciseZipBytes: the archive taken as one kind, into a target of its own.
struct KindRun {
  explicit KindRun(ArchiveKind archiveKind)
      : kind(archiveKind), target(std::wstring(kExerciseRoot)) {}
  ArchiveKind kind;
  ExtractReport report;
  MemoryExtractTarget target;
};

// What one run over arbitrary bytes did: the reader over every entry (forwards, then once more
// from the start), then the extraction as each kind of archive.
struct ExerciseResult {
  std::vector<ReadEntry> entries;              // the entries read to the end with a matching CRC
  std::vector<std::unique_ptr<KindRun>> runs;  // library, manual, translator
  // Broken invariants of the reader, the target or the extraction; empty when none. Besides
  // the target's own: a refused archive touched the target, a file was written that the kind
  // does not allow or that the report does not list, a file is larger than the ratio limit
  // lets `bytes` unpack to.
  std::string faults;
};
std::unique_ptr<ExerciseResult> exerciseZipBytes(std::string_view bytes);

}  // namespace qfu::zip_testing
