/*
 * Test support for a zip reader and extractor. MemoryExtractTarget plays the disk in memory: its
 * maps of files and folders are shared with the File objects it hands out, and openFiles_ tracks
 * which paths are still being written. Other helpers make real archives by running Python's
 * zipfile in a scratch folder, and byte helpers read, patch and reassemble an archive's records.
 * exerciseZipBytes first walks arbitrary bytes with ZipReader, then extracts them once for each
 * archive kind into a fresh target. Every broken invariant is collected as a line of text in a
 * faults string rather than stopping the run.
 */
#include "updater/zip_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "updater/archive_rules.h"
#include "updater/bytes.h"

namespace qfu {

// Prints a skipped entry as {name: reason}, with both wide strings narrowed to bytes.
void PrintTo(const SkippedEntry& entry, std::ostream* out) {
  *out << '{' << zip_testing::narrow(entry.name) << ": " << zip_testing::narrow(entry.reason)
       << '}';
}

}  // namespace qfu

namespace qfu::zip_testing {

std::string narrow(const std::wstring& text) {
  std::string result;
  for (const wchar_t c : text) result += c < 0x100 ? static_cast<char>(c) : '?';
  return result;
}

// A file of the in-memory target open for writing. It writes straight into the file, as a real
// one would, so a failed entry's partial bytes are there to be cleaned up.
class MemoryExtractTarget::File final : public OutputFile {
 public:
  File(MemoryExtractTarget& target, std::wstring path) : target_(target), path_(std::move(path)) {}
  // The path leaves openFiles_ when the File object dies, so faults() reports only files whose
  // writer is still alive and unclosed.
  ~File() override { target_.openFiles_.erase(path_); }

  bool write(const char* bytes, std::size_t length) override {
    if (closed_) return false;
    // spaceLeft is optional. When it is set, a write larger than what is left fails whole and
    // writes nothing: with 10 left, a 12-byte write fails and 10 stay left.
    if (target_.spaceLeft) {
      if (length > *target_.spaceLeft) return false;
      *target_.spaceLeft -= length;
    }
    target_.files[path_].bytes.append(bytes, length);
    return true;
  }

  bool close() override {
    // A second close, or a write after close, returns false.
    if (closed_) return false;
    closed_ = true;
    target_.openFiles_.erase(path_);
    return true;
  }

 private:
  MemoryExtractTarget& target_;
  const std::wstring path_;
  bool closed_ = false;
};

MemoryExtractTarget::MemoryExtractTarget(std::wstring rootFolder) : root(std::move(rootFolder)) {
  // The root is taken to end with a separator, and it is registered without it. A root of
  // L"C:\\out\\" registers L"C:\\out", so entries directly under the root find a parent.
  folders.insert(root.substr(0, root.size() - 1));
}

bool MemoryExtractTarget::parentExists(const std::wstring& path) const {
  // The parent is the text before the last backslash. A path with no backslash has no parent and
  // is refused.
  const std::size_t slash = path.rfind(L'\\');
  return slash != std::wstring::npos && folders.count(path.substr(0, slash)) > 0;
}

bool MemoryExtractTarget::createFolder(const std::wstring& path) {
  note(path);
  // An existing folder counts as success. A file of the same name, or a missing parent, fails the
  // request.
  if (folders.count(path) > 0) return true;
  if (files.count(path) > 0 || !parentExists(path)) return false;
  folders.insert(path);
  return true;
}

std::unique_ptr<OutputFile> MemoryExtractTarget::createFile(const std::wstring& path) {
  note(path);
  // A path that is a folder, is already open, or lacks a parent folder gets no file.
  if (folders.count(path) > 0 || openFiles_.count(path) > 0 || !parentExists(path)) {
    return nullptr;
  }
  const auto existing = files.find(path);
  if (existing != files.end()) {
    // Reopening an existing file truncates it unless it is read-only. Its attributes and times are
    // kept until setAttributesAndTimes is called.
    if ((existing->second.attributes & kAttributeReadOnly) != 0) return nullptr;
    existing->second.bytes.clear();
  } else {
    files[path] = FakeFile{};
  }
  openFiles_.insert(path);
  return std::make_unique<File>(*this, path);
}

bool MemoryExtractTarget::setAttributesAndTimes(const std::wstring& path, std::uint32_t attributes,
                                                const EntryTimes& times) {
  note(path);
  const auto file = files.find(path);
  if (file == files.end()) return false;
  file->second.attributes = attributes;
  // Attributes are always replaced, but times whose base is kNone leave the earlier times in
  // place.
  if (times.base != TimeBase::kNone) file->second.times = times;
  return true;
}

bool MemoryExtractTarget::remove(const std::wstring& path) {
  note(path);
  const auto file = files.find(path);
  // Removal is refused for a missing file, an open file or a read-only file.
  if (file == files.end() || openFiles_.count(path) > 0 ||
      (file->second.attributes & kAttributeReadOnly) != 0) {
    return false;
  }
  files.erase(file);
  return true;
}

bool MemoryExtractTarget::rename(const std::wstring& from, const std::wstring& to) {
  note(from);
  note(to);
  const auto source = files.find(from);
  if (source == files.end() || openFiles_.count(from) > 0 || openFiles_.count(to) > 0 ||
      folders.count(to) > 0 || !parentExists(to)) {
    return false;
  }
  // Renaming a file onto itself succeeds with no change, once the checks above have passed.
  if (from == to) return true;
  const auto existing = files.find(to);
  // A read-only destination blocks the rename; a writable one is overwritten by the source.
  if (existing != files.end() && (existing->second.attributes & kAttributeReadOnly) != 0) {
    return false;
  }
  // The contents are moved out before erase, because erase destroys the value the iterator refers
  // to.
  FakeFile moved = std::move(source->second);
  files.erase(source);
  files[to] = std::move(moved);
  return true;
}

void MemoryExtractTarget::addFile(const std::wstring& path, std::string bytes,
                                  std::uint32_t attributes) {
  // Seeds a file with default times, replacing any file already at that path.
  files[path] = FakeFile{std::move(bytes), attributes, EntryTimes{}};
}

std::vector<std::wstring> MemoryExtractTarget::filePaths() const {
  std::vector<std::wstring> result;
  for (const auto& [path, file] : files) result.push_back(path);
  return result;
}

std::string MemoryExtractTarget::faults() const {
  std::string result;
  for (const std::wstring& path : paths) {
    // With root L"C:\\out\\", L"C:\\out\\a\\..\\b" fails on its ".." part. A path ending in a
    // backslash, or equal to the root, fails on an empty part.
    bool outside = path.compare(0, root.size(), root) != 0;
    // Below the root, every part must be a plain name: no step up, no drive, no empty part.
    for (std::size_t start = root.size(); !outside && start <= path.size();) {
      std::size_t end = path.find(L'\\', start);
      if (end == std::wstring::npos) end = path.size();
      const std::wstring part = path.substr(start, end - start);
      outside = part.empty() || part == L"." || part == L".." ||
                part.find(L':') != std::wstring::npos || part.find(L'/') != std::wstring::npos;
      start = end + 1;
    }
    if (outside) result += "path outside the root: " + narrow(path) + "\n";
  }
  // Only files whose File object still exists and has not been closed show up here.
  for (const std::wstring& path : openFiles_) result += "file left open: " + narrow(path) + "\n";
  return result;
}

std::string linesOfText(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The multiply-and-modulo makes each line differ, e.g. i = 2 gives 15838 % 1000 = 838.
    text += "line " + std::to_string(i) + ": the quick brown fox " +
            std::to_string(i * 7919 % 1000) + "\n";
  }
  return text;
}

std::string noiseBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // The fixed seed gives the same bytes for the same count on every run. Each byte is the top byte
  // of the next state.
  std::uint32_t state = 2463534242u;  // xorshift32
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qfu-zip-XXXXXX").string();
  // mkdtemp replaces the X characters in place and creates the uniquely named folder, so pattern
  // ends up holding the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Errors are swallowed so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

void runShell(const std::string& command, const std::filesystem::path& folder) {
  // Braces group the command so that 2>&1 covers all of it. Error output then lands in the pipe
  // and appears in the failure message.
  const std::string line = "cd '" + folder.string() + "' && { " + command + " ; } 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start: " + command);
  std::string output;
  char buffer[4096];
  // The output is read to end of file before pclose, so a chatty command cannot block on a full
  // pipe.
  for (std::size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, count);
  }
  const int status = pclose(pipe);
  // Anything other than a normal exit with status 0 throws, including death by a signal.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("command failed: " + command + "\n" + output);
  }
}

void runPython(const std::string& program, const std::filesystem::path& folder) {
  // The script is written into the folder and run there, so the relative file names it uses
  // resolve inside that folder.
  writeBinaryFile(folder / "make_archive.py", program);
  runShell("python3 make_archive.py", folder);
}

void writeFiles(const std::filesystem::path& folder,
                const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = folder / name;
    // Creates the intermediate folders for names such as "a/b/c.txt".
    std::filesystem::create_directories(path.parent_path());
    writeBinaryFile(path, bytes);
  }
}

std::string makeArchiveWithPython(const std::filesystem::path& folder, const std::string& body) {
  // The body is Python that calls add() and read() against the open archive. Appending close()
  // writes the central directory. By default mode goes in the upper 16 bits of external_attr,
  // while attr, when given, is used raw instead.
  static constexpr std::string_view kPrelude = R"(import zipfile
from zipfile import ZIP_STORED, ZIP_DEFLATED

def add(name, data=b'', method=ZIP_DEFLATED, date=(2001, 2, 3, 4, 5, 6), mode=0o100644,
        attr=None, extra=b''):
    entry = zipfile.ZipInfo(name, date_time=date)
    entry.external_attr = (mode << 16) if attr is None else attr
    entry.extra = extra
    archive.writestr(entry, data, compress_type=method)

def read(name):
    with open(name, 'rb') as file:
        return file.read()

archive = zipfile.ZipFile('archive.zip', 'w')
)";
  runPython(std::string(kPrelude) + body + "\narchive.close()\n", folder);
  return readBinaryFile(folder / "archive.zip");
}

std::string readBinaryFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBinaryFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The stream state is checked once after writing, which catches a failed open as well as a
  // failed write.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::uint16_t get16(std::string_view bytes, std::size_t at) {
  // There is no bounds check; callers must ensure at + 2 <= bytes.size(), or at + 4 for get32.
  return littleEndian16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::uint32_t get32(std::string_view bytes, std::size_t at) {
  return littleEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  // The low byte comes first: 0x1234 is stored as 0x34, 0x12.
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::vector<std::size_t> findSignatures(std::string_view bytes, std::uint32_t signature) {
  std::vector<std::size_t> found;
  // Every offset is tried, overlapping ones included, so matching bytes inside entry data are
  // reported too.
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (get32(bytes, at) == signature) found.push_back(at);
  }
  return found;
}

std::vector<EntryHeaders> listEntryHeaders(std::string_view bytes) {
  // The last end record; searched from the back, as archives of megabytes come by here.
  std::size_t end = bytes.size() < 22 ? 0 : bytes.size() - 22 + 1;
  while (end > 0 && get32(bytes, end - 1) != kEndRecordSignature) --end;
  // The post-decrement turns the one-past value into the record's real start.
  if (end-- == 0) throw std::runtime_error("no end record");
  // Offset 10 holds the total entry count and offset 16 the central directory's start.
  const std::uint16_t count = get16(bytes, end + 10);
  std::size_t at = get32(bytes, end + 16);
  std::vector<EntryHeaders> headers;
  for (std::uint16_t index = 0; index < count; ++index) {
    // Each central record needs its 46 fixed bytes before the end record begins.
    if (at + 46 > end || get32(bytes, at) != kCentralRecordSignature) {
      throw std::runtime_error("no central record at " + std::to_string(at));
    }
    // Offset 42 of a central record holds its local header's offset. A local header has 30 fixed
    // bytes.
    const std::size_t local = get32(bytes, at + 42);
    if (local + 30 > bytes.size() || get32(bytes, local) != kLocalHeaderSignature) {
      throw std::runtime_error("no local header at " + std::to_string(local));
    }
    headers.push_back(EntryHeaders{at, local});
    // Steps past the record's fixed part, name, extra field and comment.
    at += centralRecord(bytes, at).size();
  }
  return headers;
}

std::string centralRecord(std::string_view bytes, std::size_t central) {
  // The lengths of the name, the extra field and the comment sit at offsets 28, 30 and 32.
  const std::size_t length =
      46 + get16(bytes, central + 28) + get16(bytes, central + 30) + get16(bytes, central + 32);
  return std::string(bytes.substr(central, length));
}

std::string assembleArchive(std::string_view front, const std::vector<std::string>& records) {
  // The records follow front directly, so the directory's offset is front.size().
  std::string bytes(front);
  std::size_t directorySize = 0;
  for (const std::string& record : records) {
    bytes += record;
    directorySize += record.size();
  }
  // Fields left zero are the disk numbers and the comment length.
  std::string end(22, '\0');
  put32(end, 0, kEndRecordSignature);
  put16(end, 8, static_cast<std::uint16_t>(records.size()));
  put16(end, 10, static_cast<std::uint16_t>(records.size()));
  put32(end, 12, static_cast<std::uint32_t>(directorySize));
  put32(end, 16, static_cast<std::uint32_t>(front.size()));
  return bytes + end;
}

namespace {

// Reads the open entry to its end in pieces of an odd size, so that pieces and the input
// buffer's refills fall at different places. False when the data turned out damaged.
bool readWhole(ZipReader& reader, const ZipEntryInfo& info, std::string& data,
               std::string& faults) {
  char piece[1000];
  for (;;) {
    // An empty optional means the data is damaged, and a count of zero means the entry has ended.
    const std::optional<std::size_t> count = reader.read(piece, sizeof piece);
    if (!count) return false;
    if (*count > sizeof piece) faults += "read returned more than asked for\n";
    if (*count == 0) break;
    data.append(piece, *count);
    // Reading stops as soon as the data passes its stated size, so a lying entry cannot grow the
    // buffer without bound.
    if (data.size() > info.uncompressedSize) {
      faults += "entry " + info.name + " read past its stated size\n";
      return false;
    }
  }
  // Short data is a fault, yet the entry is still returned as read.
  if (data.size() != info.uncompressedSize) faults += "entry " + info.name + " ended early\n";
  return true;
}

// A part of a name as Windows finds it: ASCII case folded, trailing dots and spaces trimmed.
// (Latin-1 names hold none of the other letters that Windows folds onto ASCII ones.)
std::wstring windowsPart(std::wstring_view part) {
  while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
  std::wstring folded(part);
  for (wchar_t& c : folded) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return folded;
}

// Splits on backslashes and keeps empty parts: L"a\\" gives {L"a", L""}.
std::vector<std::wstring> partsOf(const std::wstring& relative) {
  std::vector<std::wstring> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = relative.find(L'\\', start);
    parts.push_back(relative.substr(start, end - start));
    if (end == std::wstring::npos) return parts;
    start = end + 1;
  }
}

// Whether a kind may put a file (or with `folder`, a folder) at `relative` ("\\" between
// parts), judged apart from decideEntry where the rule is simple enough to state again.
bool kindAllows(ArchiveKind kind, const std::wstring& relative, bool folder) {
  const std::vector<std::wstring> parts = partsOf(relative);
  switch (kind) {
    case ArchiveKind::kLibrary:
      // A library entry must sit under a first part that folds to "lib". A file must lie below it,
      // while a folder may be lib itself.
      return windowsPart(parts.front()) == L"lib" && (folder || parts.size() > 1);
    case ArchiveKind::kTranslator:
      // A translator archive may write only the staged translator file, and no folder at all.
      return !folder && relative == kStagedTranslatorName;
    case ArchiveKind::kManual: {
      // A manual entry may not lie under lib, nor have any part that is an active or package file
      // name. decideEntry must then give a target for the slash-joined path, with a trailing slash
      // for a folder.
      if (windowsPart(parts.front()) == L"lib") return false;
      std::wstring slashed;
      for (const std::wstring& part : parts) {
        if (isActiveFileName(part) || isPackageFileName(part)) return false;
        slashed += (slashed.empty() ? L"" : L"/") + part;
      }
      return decideEntry(kind, folder ? slashed + L"/" : slashed).target.has_value();
    }
  }
  return false;
}

// The extraction's invariants for one kind over an input of `inputSize` bytes.
void checkRun(const KindRun& run, std::size_t inputSize, std::string& faults) {
  const std::string kind = std::to_string(static_cast<int>(run.kind));
  const ExtractReport& report = run.report;
  // A refused run must give a reason and must have touched nothing: no noted path and no report
  // lines.
  if (!report.unpacked) {
    if (report.refusal.empty()) faults += "kind " + kind + ": not unpacked, and no refusal\n";
    if (!run.target.paths.empty() || !report.written.empty() || !report.skipped.empty()) {
      faults += "kind " + kind + ": not unpacked, yet the target was touched\n";
    }
    return;
  }
  if (!report.refusal.empty()) faults += "kind " + kind + ": unpacked with a refusal\n";
  const std::wstring& root = run.target.root;
  const std::set<std::wstring> written(report.written.begin(), report.written.end());
  // With a ratio of 100 and a 2000-byte input, the bound is 200000 bytes, unless
  // kRatioFreeEntrySize is larger.
  const std::uint64_t largest = std::max<std::uint64_t>(
      kRatioFreeEntrySize, std::uint64_t{kMaxEntryCompressionRatio} * inputSize);
  for (const auto& [path, file] : run.target.files) {
    // Paths outside the root are already reported by target.faults(), so they are skipped here.
    if (path.compare(0, root.size(), root) != 0) continue;  // target.faults() tells
    const std::wstring relative = path.substr(root.size());
    std::wstring slashed = relative;
    // The report names files relative to the root with forward slashes, so the target path is
    // converted before the lookup.
    for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;
    if (!kindAllows(run.kind, relative, false)) {
      faults += "kind " + kind + " wrote a file it does not allow: " + narrow(relative) + "\n";
    }
    if (written.count(slashed) == 0) {
      faults += "kind " + kind + ": the report does not list " + narrow(relative) + "\n";
    }
    if (file.bytes.size() > largest) {
      faults += "kind " + kind + ": " + narrow(relative) + " is larger than the ratio allows\n";
    }
  }
  // The converse check: every file the report lists must exist in the target.
  for (const std::wstring& name : report.written) {
    std::wstring path = root + name;
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    if (run.target.files.count(path) == 0) {
      faults += "kind " + kind + ": the report lists a file not there: " + narrow(name) + "\n";
    }
  }
  for (const std::wstring& folder : run.target.folders) {
    // The root itself is skipped: it is stored without its trailing separator, so it is no longer
    // than root. Folders outside the root are skipped too.
    if (folder.size() <= root.size() || folder.compare(0, root.size(), root) != 0) continue;
    if (!kindAllows(run.kind, folder.substr(root.size()), true)) {
      faults += "kind " + kind +
                " made a folder it does not allow: " + narrow(folder.substr(root.size())) + "\n";
    }
  }
}

}  // namespace

std::unique_ptr<ExerciseResult> exerciseZipBytes(std::string_view bytes) {
  auto result = std::make_unique<ExerciseResult>();
  MemoryZipSource source(bytes);
  ZipReader reader;
  if (reader.open(source)) {
    ZipEntryInfo info;
    // describe with index -1 is a request whose answer puts the entry count in info.index.
    if (reader.describe(-1, info) != EntryStatus::kDescribed ||
        info.index != static_cast<std::int32_t>(reader.entryCount())) {
      result->faults += "the request with index -1 does not give the number of entries\n";
    }
    std::string firstName;
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(reader.entryCount()); ++index) {
      const EntryStatus status = reader.describe(index, info);
      // The end of the directory stops the walk, while a damaged entry is skipped and the walk
      // goes on.
      if (status == EntryStatus::kEndOfDirectory) break;
      if (status == EntryStatus::kDamaged) continue;
      if (info.index != index) result->faults += "described entry has the wrong index\n";
      if (info.name.size() > kMaxEntryName) result->faults += "name longer than allowed\n";
      if (index == 0) firstName = info.name;
      // An entry that will not open is skipped, and read data is kept only when readWhole returns
      // true.
      if (!reader.openEntry()) continue;
      std::string data;
      if (readWhole(reader, info, data, result->faults)) {
        result->entries.push_back(ReadEntry{info.name, std::move(data)});
      }
    }
    // Going back starts the walk over; it must find the same first entry.
    if (!firstName.empty() &&
        (reader.describe(0, info) != EntryStatus::kDescribed || info.name != firstName)) {
      result->faults += "describing entry 0 again gave another answer\n";
    }
  }
  for (const ArchiveKind kind :
       {ArchiveKind::kLibrary, ArchiveKind::kManual, ArchiveKind::kTranslator}) {
    KindRun& run = *result->runs.emplace_back(std::make_unique<KindRun>(kind));
    // Extraction runs even when the reader failed to open, so refusals get checked as well. Each
    // kind reads the same source into its own fresh target.
    run.report = ExtractArchive(source, run.target.root, kind, run.target, LatinOneNames());
    result->faults += run.target.faults();
    checkRun(run, bytes.size(), result->faults);
  }
  return result;
}

}  // namespace qfu::zip_testing
