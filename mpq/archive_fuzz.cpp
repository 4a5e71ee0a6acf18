// libFuzzer entry: the MPQ engine over an arbitrary map file, the way the translator's run uses
// it: open for update, read war3map.j, replace it, compact, close. The files live in memory.
// Built apart from the tests by scripts/fuzz.
//
// Besides the sanitizers' findings, a broken promise stops the run: a failed open or compaction
// must leave the file unchanged, the script must read the same whole and into a buffer of its
// stated size, and an archive written must open again and give back the script that was added.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "disk.h"

namespace {

using namespace qf::mpq;
using Bytes = std::vector<std::uint8_t>;

class MemoryFile final : public DiskFile {
 public:
  explicit MemoryFile(Bytes& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool readAt(std::uint64_t position, void* destination, std::size_t length) override {
    if (position > bytes_.size() || length > bytes_.size() - position) return false;
    if (length > 0) std::memcpy(destination, bytes_.data() + position, length);
    return true;
  }
  bool append(const void* source, std::size_t length) override {
    const auto* in = static_cast<const std::uint8_t*>(source);
    bytes_.insert(bytes_.end(), in, in + length);
    return true;
  }
  bool flush() override { return true; }

 private:
  Bytes& bytes_;
};

// Files by path; a std::map keeps a file's bytes where they are while others come and go.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, Bytes> files;

  Status openForUpdate(const std::string& path, std::unique_ptr<DiskFile>& file) override {
    const auto found = files.find(path);
    if (found == files.end()) return Status::kNotFound;
    file = std::make_unique<MemoryFile>(found->second);
    return Status::kOk;
  }
  Status createBeside(const std::string& neighbour, std::unique_ptr<DiskFile>& file,
                      std::string& createdPath) override {
    createdPath = neighbour + ".new-" + std::to_string(++created_);
    file = std::make_unique<MemoryFile>(files[createdPath]);
    return Status::kOk;
  }
  Status replace(const std::string& from, const std::string& to) override {
    const auto found = files.find(from);
    if (found == files.end()) return Status::kNotFound;
    files[to] = std::move(found->second);
    files.erase(found);
    return Status::kOk;
  }
  void remove(const std::string& path) override { files.erase(path); }
  Status readWhole(const std::string& path, Bytes& bytes) override {
    const auto found = files.find(path);
    if (found == files.end()) return Status::kNotFound;
    bytes = found->second;
    return Status::kOk;
  }

 private:
  int created_ = 0;
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

constexpr char kMap[] = "map.w3x";
constexpr char kScript[] = "war3map.j";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem disk;
  disk.files[kMap] = Bytes(data, data + size);
  std::unique_ptr<Archive> archive;
  if (Archive::openForUpdate(kMap, archive, disk) != Status::kOk) {
    if (disk.files[kMap] != Bytes(data, data + size)) broken("a failed open changed the map");
    return 0;
  }
  archive->listedNames();

  Bytes script;
  std::uint32_t stated = 0;
  const bool hasScript = archive->fileSize(kScript, stated) == Status::kOk;
  if (archive->readFile(kScript, script) == Status::kOk) {
    if (!hasScript || script.size() != stated) broken("a script read at another size than stated");
    // The translator's read: straight into a buffer of the stated size.
    Bytes into(stated);
    if (archive->readFileInto(kScript, into.data(), stated) != Status::kOk || into != script) {
      broken("the script read into a buffer differs from the one read whole");
    }
  }

  // The run's result: the script in reverse, for a content that differs from what was there.
  Bytes result(script.rbegin(), script.rend());
  result.insert(result.end(), {'/', '/', ' ', 'q', 'f', '\r', '\n'});
  archive->deleteFile(kScript);
  AddOptions options;
  options.encrypt = (size & 1) != 0;
  options.fixKey = (size & 2) != 0 && options.encrypt;
  const bool added = archive->addFile(kScript, result, options) == Status::kOk;
  const bool compacted = archive->compact() == Status::kOk;
  const bool closed = archive->close() == Status::kOk;
  archive.reset();

  if (!compacted) {
    // A failed commit leaves the old archive as it was.
    const auto map = disk.files.find(kMap);
    if (map == disk.files.end() || map->second != Bytes(data, data + size)) {
      broken("a failed compaction changed the map");
    }
    return 0;
  }
  std::unique_ptr<Archive> again;
  if (Archive::openForUpdate(kMap, again, disk) != Status::kOk) {
    broken("the archive written does not open");
  }
  if (added && closed) {
    Bytes readBack;
    if (again->readFile(kScript, readBack) != Status::kOk || readBack != result) {
      broken("the archive written does not give back the script that was added");
    }
  }
  return 0;
}
