// The engine's file system on POSIX. An archive opened for update carries an exclusive
// advisory lock (flock), so two of our own writers never interleave; a file without its owner
// write bit counts as read-only even for root, like the read-only attribute on Windows.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "disk.h"

namespace qf::mpq {
namespace {

// EWOULDBLOCK is what flock with LOCK_NB reports when another descriptor holds the lock, so a busy
// archive reads as kAccessDenied like a read-only one.
Status statusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
      return Status::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EWOULDBLOCK:
      return Status::kAccessDenied;
    default:
      return Status::kIoError;
  }
}

class PosixFile final : public DiskFile {
 public:
  explicit PosixFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixFile() override { ::close(descriptor_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t size() const override {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool readAt(std::uint64_t position, void* destination, std::size_t length) override {
    auto* out = static_cast<unsigned char*>(destination);
    while (length > 0) {
      // pread may return fewer bytes than asked, so the loop advances and asks again; an
      // interrupted call is retried and a 0 return (end of file) ends it with false.
      const ssize_t got = ::pread(descriptor_, out, length, static_cast<off_t>(position));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      position += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

  bool append(const void* source, std::size_t length) override {
    const auto* in = static_cast<const unsigned char*>(source);
    while (length > 0) {
      // write goes to the descriptor's current offset, which starts at 0 for a created file and
      // advances with each call.
      const ssize_t put = ::write(descriptor_, in, length);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      in += put;
      length -= static_cast<std::size_t>(put);
    }
    return true;
  }

  bool flush() override { return ::fsync(descriptor_) == 0; }

 private:
  int descriptor_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Status openForUpdate(const std::string& path, std::unique_ptr<DiskFile>& file) override {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) return statusFromErrno(errno);
    // Owned at once so that each early return below closes the descriptor.
    auto opened = std::make_unique<PosixFile>(descriptor);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return Status::kIoError;
    if (!S_ISREG(info.st_mode)) return Status::kNotFound;
    // Checked by mode bits because opening for writing succeeds for root regardless of them.
    if (!(info.st_mode & S_IWUSR)) return Status::kAccessDenied;
    // LOCK_NB fails at once instead of waiting for another holder; the lock lasts as long as the
    // descriptor stays open.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) return statusFromErrno(errno);
    file = std::move(opened);
    return Status::kOk;
  }

  Status createBeside(const std::string& neighbour, std::unique_ptr<DiskFile>& file,
                      std::string& createdPath) override {
    // For a neighbour war3map.w3x this is war3map.w3x.new-XXXXXX, whose X's mkstemp replaces while
    // creating the file in the same folder.
    std::string pattern = neighbour + ".new-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) return statusFromErrno(errno);
    struct stat info {};
    // Copies the neighbour's permission bits so the file renamed over it keeps them; if stat fails
    // the file keeps mkstemp's own mode.
    if (::stat(neighbour.c_str(), &info) == 0) ::fchmod(descriptor, info.st_mode & 07777);
    createdPath = pattern;
    file = std::make_unique<PosixFile>(descriptor);
    return Status::kOk;
  }

  Status replace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return statusFromErrno(errno);
    return Status::kOk;
  }

  void remove(const std::string& path) override { ::unlink(path.c_str()); }

  Status readWhole(const std::string& path, std::vector<std::uint8_t>& bytes) override {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return statusFromErrno(errno);
    PosixFile file(descriptor);
    const std::uint64_t size = file.size();
    // Larger files are refused before any buffer is sized.
    if (size > UINT32_MAX) return Status::kInvalidArgument;
    bytes.resize(static_cast<std::size_t>(size));
    if (size != 0 && !file.readAt(0, bytes.data(), bytes.size())) return Status::kIoError;
    return Status::kOk;
  }
};

}  // namespace

FileSystem& platformFileSystem() {
  // Constructed on first call and shared by every caller afterwards.
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace qf::mpq
