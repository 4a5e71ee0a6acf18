// The exports of our SFmpq.dll, a thin layer over the engine. Handles are pointers to our own
// objects, kept in registries so that a stale or made-up handle is refused instead of
// followed. One lock serialises every call; the translator calls from one thread anyway.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "archive.h"
#include "sfmpq_api.h"

namespace {

using qf::mpq::AddOptions;
using qf::mpq::Archive;
using qf::mpq::Status;
using namespace qf::sfmpq;

struct OpenedArchive;

// State behind a file handle: the whole decoded content and a read cursor. position never passes
// content.size(), because each read advances it by at most what is left.
struct OpenedFile {
  OpenedArchive* owner = nullptr;
  std::vector<std::uint8_t> content;  // decoded at open
  std::size_t position = 0;           // next byte a read copies
};

// State behind an archive handle. It owns the engine archive and every file opened from it, so
// file handles stay valid until the archive is closed and are freed with it.
struct OpenedArchive {
  std::unique_ptr<Archive> archive;
  std::vector<std::unique_ptr<OpenedFile>> files;
};

// Every handle handed out and not yet closed. A handle is dereferenced only after it is found
// here, and the sets are changed only under this lock.
SRWLOCK registryLock = SRWLOCK_INIT;
std::set<OpenedArchive*> liveArchives;
std::set<OpenedFile*> liveFiles;

// Scope guard that holds the lock exclusively for the duration of an export.
class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&registryLock); }
  ~Locked() { ReleaseSRWLockExclusive(&registryLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

// Maps engine statuses to Win32 error codes; kNotAnArchive and kCorrupt share ERROR_FILE_CORRUPT.
// The return after the switch covers a value outside the enumerators.
DWORD lastErrorFor(Status status) {
  switch (status) {
    case Status::kOk:
      return ERROR_SUCCESS;
    case Status::kNotFound:
      return ERROR_FILE_NOT_FOUND;
    case Status::kAccessDenied:
      return ERROR_ACCESS_DENIED;
    case Status::kIoError:
      return ERROR_WRITE_FAULT;
    case Status::kNotAnArchive:
    case Status::kCorrupt:
      return ERROR_FILE_CORRUPT;
    case Status::kUnsupported:
      return ERROR_NOT_SUPPORTED;
    case Status::kAlreadyExists:
      return ERROR_ALREADY_EXISTS;
    case Status::kTableFull:
      return ERROR_HANDLE_DISK_FULL;
    case Status::kInvalidArgument:
      return ERROR_INVALID_PARAMETER;
  }
  return ERROR_INVALID_FUNCTION;
}

// Sets the last error on success too (ERROR_SUCCESS), so a caller never reads a leftover code from
// an earlier call.
BOOL finish(Status status) {
  SetLastError(lastErrorFor(status));
  return status == Status::kOk ? TRUE : FALSE;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Looks the pointer up by value in the registry before it is ever dereferenced; a made-up or
// already closed handle gives null.
OpenedArchive* archiveFrom(HANDLE handle) {
  auto* archive = static_cast<OpenedArchive*>(handle);
  return liveArchives.count(archive) != 0 ? archive : nullptr;
}

OpenedFile* fileFrom(HANDLE handle) {
  auto* file = static_cast<OpenedFile*>(handle);
  return liveFiles.count(file) != 0 ? file : nullptr;
}

}  // namespace

extern "C" {

// The engine open runs before the lock is taken, since nothing shared is touched until the handle
// is registered; only the insert into liveArchives is done under the lock.
HANDLE WINAPI QfMpqOpenArchiveForUpdate(LPCSTR path, DWORD flags, DWORD maxFiles) {
  (void)flags;     // only existing archives are opened, whatever else is asked
  (void)maxFiles;  // an existing archive keeps the size of its hash table
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Held by a unique_ptr until registration, so a failed open frees it on return.
  auto opened = std::make_unique<OpenedArchive>();
  const Status status = Archive::openForUpdate(path, opened->archive);
  if (status != Status::kOk) {
    SetLastError(lastErrorFor(status));
    return nullptr;
  }
  Locked lock;
  OpenedArchive* handle = opened.release();
  liveArchives.insert(handle);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI QfMpqOpenFileInArchive(HANDLE archive, LPCSTR name, DWORD searchScope, HANDLE* file) {
  Locked lock;
  OpenedArchive* opened = archiveFrom(archive);
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (name == nullptr || file == nullptr || searchScope != 0) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // The unique_ptr owns the file state until the decode succeeds. On failure it is destroyed and
  // *file is left untouched.
  auto handle = std::make_unique<OpenedFile>();
  handle->owner = opened;
  const Status status = opened->archive->readFile(name, handle->content);
  if (status != Status::kOk) return finish(status);
  *file = handle.get();
  liveFiles.insert(handle.get());
  // Ownership passes to the archive, which frees the file state when it is closed.
  opened->files.push_back(std::move(handle));
  return finish(Status::kOk);
}

DWORD WINAPI QfMpqGetFileSize(HANDLE file, LPDWORD highPart) {
  Locked lock;
  const OpenedFile* opened = fileFrom(file);
  if (opened == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (highPart != nullptr) *highPart = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(opened->content.size());
}

BOOL WINAPI QfMpqReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                          LPOVERLAPPED overlapped) {
  Locked lock;
  OpenedFile* opened = fileFrom(file);
  // *read is zeroed before any check, so a failing call still reports zero bytes.
  if (read != nullptr) *read = 0;
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || (buffer == nullptr && toRead != 0)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Copies the smaller of the request and what is left. With 1000 bytes, position 900 and toRead
  // 200, count is 100 and position becomes 1000. A further read then copies 0 and still succeeds.
  const std::size_t count =
      std::min<std::size_t>(toRead, opened->content.size() - opened->position);
  if (count != 0) std::memcpy(buffer, opened->content.data() + opened->position, count);
  opened->position += count;
  if (read != nullptr) *read = static_cast<DWORD>(count);
  return finish(Status::kOk);
}

BOOL WINAPI QfMpqDeleteFile(HANDLE archive, LPCSTR name) {
  Locked lock;
  OpenedArchive* opened = archiveFrom(archive);
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (name == nullptr) return fail(ERROR_INVALID_PARAMETER);
  return finish(opened->archive->deleteFile(name));
}

BOOL WINAPI QfMpqAddFileWithCompression(HANDLE archive, LPCSTR diskFile, LPCSTR archivedName,
                                        DWORD flags, DWORD compressionType,
                                        DWORD compressionLevel) {
  Locked lock;
  OpenedArchive* opened = archiveFrom(archive);
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (diskFile == nullptr || archivedName == nullptr) return fail(ERROR_INVALID_PARAMETER);
  AddOptions options;
  options.replace = (flags & kSfmpqAddReplace) != 0;
  options.compress = (flags & kSfmpqAddCompress) != 0;
  options.encrypt = (flags & kSfmpqAddEncrypt) != 0;
  options.fixKey = (flags & kSfmpqAddFixKey) != 0;
  // Type and level are checked only when compression is asked for. Otherwise both are ignored and
  // options.level keeps its default.
  if (options.compress) {
    if (compressionType != kSfmpqCompressionDeflate) return fail(ERROR_NOT_SUPPORTED);
    if (compressionLevel < 1 || compressionLevel > 9) return fail(ERROR_INVALID_PARAMETER);
    options.level = static_cast<int>(compressionLevel);
  }
  return finish(opened->archive->addDiskFile(diskFile, archivedName, options));
}

BOOL WINAPI QfMpqCompactArchive(HANDLE archive) {
  Locked lock;
  OpenedArchive* opened = archiveFrom(archive);
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  return finish(opened->archive->compact());
}

BOOL WINAPI QfMpqCloseUpdatedArchive(HANDLE archive, BOOL unused) {
  (void)unused;
  Locked lock;
  OpenedArchive* opened = archiveFrom(archive);
  if (opened == nullptr) return fail(ERROR_INVALID_HANDLE);
  // The handles are unregistered and freed even when close reports failure, and only then is the
  // status returned. The archive handle is therefore invalid after this call either way.
  const Status status = opened->archive->close();
  for (const auto& file : opened->files) liveFiles.erase(file.get());
  liveArchives.erase(opened);
  // Destroying the OpenedArchive destroys its files vector and every OpenedFile in it; they were
  // already removed from liveFiles just above.
  delete opened;
  return finish(status);
}

}  // extern "C"

// The exports must have exactly the prototypes the callers' pointer types promise.
static_assert(std::is_same_v<decltype(&QfMpqOpenArchiveForUpdate), OpenArchiveForUpdateFn>);
static_assert(std::is_same_v<decltype(&QfMpqOpenFileInArchive), OpenFileInArchiveFn>);
static_assert(std::is_same_v<decltype(&QfMpqGetFileSize), GetFileSizeFn>);
static_assert(std::is_same_v<decltype(&QfMpqReadFile), ReadFileFn>);
static_assert(std::is_same_v<decltype(&QfMpqDeleteFile), DeleteFileFn>);
static_assert(std::is_same_v<decltype(&QfMpqAddFileWithCompression), AddFileWithCompressionFn>);
static_assert(std::is_same_v<decltype(&QfMpqCompactArchive), CompactArchiveFn>);
static_assert(std::is_same_v<decltype(&QfMpqCloseUpdatedArchive), CloseUpdatedArchiveFn>);
