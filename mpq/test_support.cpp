/*
 * Helpers behind the engine tests: temporary folders, disk file reading and writing, archives
 * built by running smpq through a shell or by StormLib directly, a header placed before an
 * archive, and a read-only StormLib view for checking results. buildWithSmpq stages each file on
 * disk under its archived path, appends it with smpq run inside the staging folder, then opens the
 * result with StormView to confirm every file is present. The archive builders report failure as
 * text and return "" on success, while the folder and disk helpers throw.
 */
#include "test_support.h"

#include <StormLib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qf::mpq::testing {
namespace {

// Wraps text in single quotes for the shell and writes each embedded quote as '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (const char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

// Turns '\' folder separators into '/' for the staged disk file, so "Scripts\\a.j" becomes
// "Scripts/a.j".
std::string diskPathOf(const std::string& archivedName) {
  std::string path = archivedName;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qf-mpq-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the pattern
  // is held in a mutable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ScratchFolder::fileNames() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

Bytes corpusScript(const std::string& fileName) {
  const Bytes bytes = readDiskFile(std::string(QF_CORPUS_MAPS_DIR) + "/" + fileName);
  // An empty read means the file is missing or unreadable; an empty corpus script is treated the
  // same way.
  if (bytes.empty()) throw std::runtime_error("corpus script missing: " + fileName);
  return bytes;
}

Bytes readDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeDiskFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

int runSmpq(const std::string& arguments, std::string& output, const std::string& folder) {
  // stderr is merged into the pipe, so smpq's error text lands in output too.
  std::string command = std::string(QF_SMPQ) + " " + arguments + " 2>&1";
  if (!folder.empty()) command = "cd " + quoted(folder) + " && " + command;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  // An exit code is returned only for a normal exit. A process ended by a signal gives -1, as does
  // a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string buildWithSmpq(const std::string& archivePath, const std::vector<ArchiveFile>& files,
                          const std::string& createOptions) {
  const std::filesystem::path stage = archivePath + ".stage";
  std::filesystem::create_directories(stage);
  std::string output;
  std::string failure;
  // After the first failing step no more files are appended, but the staging folder is still
  // removed and that step's text is returned.
  if (runSmpq("-c " + createOptions + " " + quoted(archivePath), output) != 0) {
    failure = "smpq -c: " + output;
  }
  for (const ArchiveFile& file : files) {
    if (!failure.empty()) break;
    const std::string relative = diskPathOf(file.name);
    std::filesystem::create_directories((stage / relative).parent_path());
    writeDiskFile((stage / relative).string(), file.content);
    output.clear();
    const std::string arguments =
        "-a " + file.options + " " + quoted(archivePath) + " " + quoted(relative);
    // smpq names the file by the path it is given, so it runs inside the staging folder.
    if (runSmpq(arguments, output, stage.string()) != 0) {
      failure = "smpq " + arguments + ": " + output;
    }
  }
  std::filesystem::remove_all(stage);
  // smpq reports some failed appends only in its output, with exit code 0: look for each file.
  const StormView view(archivePath);
  for (const ArchiveFile& file : files) {
    if (failure.empty() && !view.has(file.name)) failure = "smpq did not store " + file.name;
  }
  return failure;
}

std::string buildWithoutListfile(const std::string& archivePath,
                                 const std::vector<ArchiveFile>& files, std::uint32_t fileFlags) {
  SFILE_CREATE_MPQ create{};
  create.cbSize = sizeof create;
  create.dwMpqVersion = MPQ_FORMAT_VERSION_1;
  create.dwSectorSize = 4096;
  create.dwMaxFileCount = 16;
  HANDLE archive = nullptr;
  if (!SFileCreateArchive2(archivePath.c_str(), &create, &archive)) return "cannot create";
  std::string failure;
  for (const ArchiveFile& file : files) {
    HANDLE handle = nullptr;
    const DWORD size = static_cast<DWORD>(file.content.size());
    if (!SFileCreateFile(archive, file.name.c_str(), 0, size, 0, fileFlags, &handle)) {
      failure = "cannot add " + file.name;
      break;
    }
    // A zero-length file skips SFileWriteFile but is still finished, so it gets an entry in the
    // archive.
    const bool written =
        size == 0 || SFileWriteFile(handle, file.content.data(), size, MPQ_COMPRESSION_ZLIB);
    if (!SFileFinishFile(handle) || !written) {
      failure = "cannot write " + file.name;
      break;
    }
  }
  // The archive is closed even after a failed add; a close failure is reported only when nothing
  // failed before it.
  if (!SFileCloseArchive(archive) && failure.empty()) failure = "cannot close";
  return failure;
}

void prependMapHeader(const std::string& archivePath) {
  // The header is 512 bytes: the magic at offset 0, the title from offset 8, zeros elsewhere. The
  // archive's bytes follow unchanged, so the archive begins at offset 512.
  Bytes header(512, 0);
  const std::string magic = "HM3W";
  std::copy(magic.begin(), magic.end(), header.begin());
  const std::string title = "Quillforge test map";
  std::copy(title.begin(), title.end(), header.begin() + 8);
  Bytes archive = readDiskFile(archivePath);
  header.insert(header.end(), archive.begin(), archive.end());
  writeDiskFile(archivePath, header);
}

StormView::StormView(const std::string& archivePath) {
  HANDLE handle = nullptr;
  if (SFileOpenArchive(archivePath.c_str(), 0, MPQ_OPEN_READ_ONLY | MPQ_OPEN_CHECK_SECTOR_CRC,
                       &handle)) {
    // handle_ stays null when the open fails; isOpen and every reader check it before use.
    handle_ = handle;
  }
}

StormView::~StormView() {
  if (handle_ != nullptr) SFileCloseArchive(handle_);
}

bool StormView::read(const std::string& name, Bytes& content) const {
  HANDLE file = nullptr;
  if (handle_ == nullptr || !SFileOpenFileEx(handle_, name.c_str(), 0, &file)) return false;
  DWORD high = 0;
  const DWORD size = SFileGetFileSize(file, &high);
  // A size reported as invalid, or any nonzero high part (4 GiB or more), counts as failure.
  bool ok = size != SFILE_INVALID_SIZE && high == 0;
  if (ok) {
    content.assign(size, 0);
    DWORD got = 0;
    // A zero-size file succeeds without a read call.
    ok = size == 0 || (SFileReadFile(file, content.data(), size, &got, nullptr) && got == size);
  }
  SFileCloseFile(file);
  return ok;
}

bool StormView::has(const std::string& name) const {
  return handle_ != nullptr && SFileHasFile(handle_, name.c_str());
}

std::set<std::string> StormView::listedNames() const {
  std::set<std::string> names;
  if (handle_ == nullptr) return names;
  SFILE_FIND_DATA found{};
  // The "*" mask matches every name StormLib lists; a null search handle gives an empty set.
  HANDLE search = SFileFindFirstFile(handle_, "*", &found, nullptr);
  if (search == nullptr) return names;
  do {
    names.insert(found.cFileName);
  } while (SFileFindNextFile(search, &found));
  SFileFindClose(search);
  return names;
}

std::uint64_t StormView::storedBytesOfListedFiles() const {
  std::uint64_t total = 0;
  if (handle_ == nullptr) return total;
  SFILE_FIND_DATA found{};
  HANDLE search = SFileFindFirstFile(handle_, "*", &found, nullptr);
  if (search == nullptr) return total;
  do {
    // dwCompSize is each listed file's stored size, as opposed to its unpacked size.
    total += found.dwCompSize;
  } while (SFileFindNextFile(search, &found));
  SFileFindClose(search);
  return total;
}

}  // namespace qf::mpq::testing
