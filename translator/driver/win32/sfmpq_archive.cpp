#include "sfmpq_archive.h"

#include <string>
#include <type_traits>

#include "sfmpq_ordinals.h"

namespace qf::win32 {
namespace {

// Operation flags and values as the library expects them.
constexpr DWORD kOpenExisting = 4;
constexpr DWORD kMaxFileCount = 255;
constexpr DWORD kSearchScope = 0;
constexpr DWORD kAddReplaceCompressed = 0x201;
constexpr DWORD kCompressionDeflate = 2;
constexpr DWORD kDeflateLevel = 9;

// Full path of `fileName` in the folder of the running program. A DLL loaded by full path
// never comes from the current directory or the search path.
std::string besideProgram(const char* fileName) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folder(path, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + fileName;
}

// Binds the export `ordinal` of `library` to `function`. False when it is missing.
template <typename Function>
bool bindOrdinal(HMODULE library, WORD ordinal, Function& function) {
  // FARPROC and the library's prototypes differ; the detour through a plain function
  // pointer type keeps the conversion explicit.
  const auto address =
      reinterpret_cast<void (*)()>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
  function = reinterpret_cast<Function>(address);
  return function != nullptr;
}

}  // namespace

// SFmpq.dll's functions are __stdcall. The convention is written out here, not through
// WINAPI, so that the 32-bit build fails when a binding loses it: GCC keeps the convention in
// the function type, and a cdecl call of a stdcall function corrupts the stack one call
// later. x86-64 has one convention; there these hold trivially.
static_assert(
    std::is_same_v<SfmpqArchive::OpenArchiveForUpdate, HANDLE(__stdcall*)(LPCSTR, DWORD, DWORD)>);
static_assert(std::is_same_v<SfmpqArchive::OpenFileInArchive,
                             BOOL(__stdcall*)(HANDLE, LPCSTR, DWORD, HANDLE*)>);
static_assert(std::is_same_v<SfmpqArchive::GetFileSize, DWORD(__stdcall*)(HANDLE, LPDWORD)>);
static_assert(std::is_same_v<SfmpqArchive::ReadArchivedFile,
                             BOOL(__stdcall*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)>);
static_assert(std::is_same_v<SfmpqArchive::DeleteArchivedFile, BOOL(__stdcall*)(HANDLE, LPCSTR)>);
static_assert(std::is_same_v<SfmpqArchive::AddDiskFile,
                             BOOL(__stdcall*)(HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD)>);
static_assert(std::is_same_v<SfmpqArchive::CompactArchive, BOOL(__stdcall*)(HANDLE)>);
static_assert(std::is_same_v<SfmpqArchive::CloseUpdatedArchive, BOOL(__stdcall*)(HANDLE, BOOL)>);

bool SfmpqArchive::load() {
  const std::string path = besideProgram(kSfmpqFileName);
  if (path.empty()) return false;
  library_ = LoadLibraryA(path.c_str());
  if (!library_) return false;
  return bindOrdinal(library_, kOrdinalOpenArchiveForUpdate, openArchiveForUpdate_) &&
         bindOrdinal(library_, kOrdinalOpenFileInArchive, openFileInArchive_) &&
         bindOrdinal(library_, kOrdinalGetFileSize, getFileSize_) &&
         bindOrdinal(library_, kOrdinalReadFile, readFile_) &&
         bindOrdinal(library_, kOrdinalDeleteFile, deleteFile_) &&
         bindOrdinal(library_, kOrdinalAddFileWithCompression, addFile_) &&
         bindOrdinal(library_, kOrdinalCompactArchive, compact_) &&
         bindOrdinal(library_, kOrdinalCloseUpdatedArchive, closeUpdated_);
}

bool SfmpqArchive::openForUpdate(const std::string& mapPath) {
  archive_ = openArchiveForUpdate_(mapPath.c_str(), kOpenExisting, kMaxFileCount);
  return archive_ != nullptr;
}

bool SfmpqArchive::openFile(const char* archivedName) {
  file_ = nullptr;
  return openFileInArchive_(archive_, archivedName, kSearchScope, &file_) != FALSE;
}

std::uint32_t SfmpqArchive::fileSize() { return getFileSize_(file_, nullptr); }

bool SfmpqArchive::readFile(std::uint8_t* destination, std::uint32_t size) {
  return readFile_(file_, destination, size, nullptr, nullptr) != FALSE;
}

bool SfmpqArchive::deleteFile(const char* archivedName) {
  return deleteFile_(archive_, archivedName) != FALSE;
}

bool SfmpqArchive::addFile(const std::string& diskPath, const char* archivedName) {
  return addFile_(archive_, diskPath.c_str(), archivedName, kAddReplaceCompressed,
                  kCompressionDeflate, kDeflateLevel) != FALSE;
}

bool SfmpqArchive::compact() { return compact_(archive_) != FALSE; }

bool SfmpqArchive::close() {
  const bool closed = closeUpdated_(archive_, FALSE) != FALSE;
  archive_ = nullptr;
  file_ = nullptr;
  return closed;
}

}  // namespace qf::win32
