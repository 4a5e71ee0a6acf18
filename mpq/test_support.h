// Shared pieces of the engine's tests: scratch folders, real scripts from the corpus as file
// content, archives built by smpq, and StormLib as the independent reader of what we wrote.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qf::mpq::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the plain files directly inside it.
  std::set<std::string> fileNames() const;

 private:
  std::string path_;
};

// A map script from the corpus, read from the shared folder (never copied into the project).
Bytes corpusScript(const std::string& fileName);

Bytes readDiskFile(const std::string& path);
void writeDiskFile(const std::string& path, const Bytes& bytes);
Bytes bytesOf(const std::string& text);

// One file to put into an archive with smpq: its archived name ('\' for folders), content,
// and smpq's append options for it (e.g. "-E -F", "-C none", "-U").
struct ArchiveFile {
  std::string name;
  Bytes content;
  std::string options;
};

// Creates `archivePath` with smpq (format version 1 unless `createOptions` says otherwise),
// appending each file with its own options. Returns smpq's output when a step fails, else "".
std::string buildWithSmpq(const std::string& archivePath, const std::vector<ArchiveFile>& files,
                          const std::string& createOptions = "-M 1");

// Creates `archivePath` (format version 1) with StormLib itself, for the one shape smpq cannot
// make: no listfile and no attributes. Every file gets the block flags `fileFlags`.
std::string buildWithoutListfile(const std::string& archivePath,
                                 const std::vector<ArchiveFile>& files, std::uint32_t fileFlags);

// Runs smpq with `arguments` (in `folder` when given) and returns its exit code; what it
// prints is appended to `output`.
int runSmpq(const std::string& arguments, std::string& output, const std::string& folder = "");

// Prepends the 512-byte header that .w3x maps carry in front of the archive.
void prependMapHeader(const std::string& archivePath);

// StormLib's view of an archive, opened read-only and checking sector CRCs.
class StormView {
 public:
  explicit StormView(const std::string& archivePath);
  ~StormView();
  StormView(const StormView&) = delete;
  StormView& operator=(const StormView&) = delete;
  bool isOpen() const { return handle_ != nullptr; }
  // False when StormLib cannot open or fully read the file.
  bool read(const std::string& name, Bytes& content) const;
  bool has(const std::string& name) const;
  // Names StormLib lists from the archive's listfile (with '\' as stored).
  std::set<std::string> listedNames() const;
  // Sum of the stored sizes of every file it lists, its own internal files included.
  std::uint64_t storedBytesOfListedFiles() const;

 private:
  void* handle_ = nullptr;
};

}  // namespace qf::mpq::testing
