// The map archive through SFmpq.dll, the MPQ library that sits beside Quillforge.exe. The DLL
// is loaded at run time from the program's own folder and its operations are bound by
// ordinal, so the program starts (and shows its about window) without it.
#pragma once

#include <windows.h>

#include "driver/archive.h"

namespace qf::win32 {

inline constexpr const char kSfmpqFileName[] = "SFmpq.dll";
inline constexpr const char kMessageCannotLoadSfmpq[] = "Error: cannot load SFmpq.dll";

class SfmpqArchive : public Archive {
 public:
  // The library's operations, as the library declares them.
  using OpenArchiveForUpdate = HANDLE(WINAPI*)(LPCSTR path, DWORD flags, DWORD maxFiles);
  using OpenFileInArchive = BOOL(WINAPI*)(HANDLE archive, LPCSTR name, DWORD searchScope,
                                          HANDLE* file);
  using GetFileSize = DWORD(WINAPI*)(HANDLE file, LPDWORD highPart);
  using ReadArchivedFile = BOOL(WINAPI*)(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                                         LPOVERLAPPED overlapped);
  using DeleteArchivedFile = BOOL(WINAPI*)(HANDLE archive, LPCSTR name);
  using AddDiskFile = BOOL(WINAPI*)(HANDLE archive, LPCSTR diskFile, LPCSTR archivedName,
                                    DWORD flags, DWORD compressionType, DWORD compressionLevel);
  using CompactArchive = BOOL(WINAPI*)(HANDLE archive);
  using CloseUpdatedArchive = BOOL(WINAPI*)(HANDLE archive, BOOL unused);

  SfmpqArchive() = default;
  SfmpqArchive(const SfmpqArchive&) = delete;
  SfmpqArchive& operator=(const SfmpqArchive&) = delete;

  // Loads SFmpq.dll from the folder of the running program and binds the eight operations.
  // False when the DLL cannot be loaded or lacks one of them.
  bool load();

  bool openForUpdate(const std::string& mapPath) override;
  bool openFile(const char* archivedName) override;
  std::uint32_t fileSize() override;
  bool readFile(std::uint8_t* destination, std::uint32_t size) override;
  bool deleteFile(const char* archivedName) override;
  bool addFile(const std::string& diskPath, const char* archivedName) override;
  bool compact() override;
  bool close() override;

 private:
  HMODULE library_ = nullptr;
  // Bound by the ordinals of sfmpq_ordinals.h.
  OpenArchiveForUpdate openArchiveForUpdate_ = nullptr;
  OpenFileInArchive openFileInArchive_ = nullptr;
  GetFileSize getFileSize_ = nullptr;
  ReadArchivedFile readFile_ = nullptr;
  DeleteArchivedFile deleteFile_ = nullptr;
  AddDiskFile addFile_ = nullptr;
  CompactArchive compact_ = nullptr;
  CloseUpdatedArchive closeUpdated_ = nullptr;

  HANDLE archive_ = nullptr;  // from openForUpdate, until close
  HANDLE file_ = nullptr;     // from openFile; only read from
};

}  // namespace qf::win32
