// The archive library the Windows translator loads at run time, SFmpq.dll, as our stand-in
// implements it: eight functions exported by ordinal, all __stdcall (WINAPI). A caller binds
// them with GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) and calls them through these
// pointer types; nothing of the DLL is needed at build time. The exported names (SFmpq.def)
// are for reading a dump only; bind by ordinal.
//
//   16  HANDLE WINAPI (LPCSTR path, DWORD flags, DWORD maxFiles)
//         Opens an existing archive for update. flags: kSfmpqOpenExisting (the only mode);
//         maxFiles is ignored, an existing archive keeps its hash table. Zero on failure
//         (missing, read-only, locked, not an archive, damaged tables).
//   268 BOOL WINAPI (HANDLE archive, LPCSTR name, DWORD searchScope, HANDLE* file)
//         Opens a file in the archive and decodes it whole, so a damaged file fails here, not
//         later. searchScope must be 0 (this archive). The file handle lives until the
//         archive is closed.
//   265 DWORD WINAPI (HANDLE file, LPDWORD highPart)
//         The file's size; *highPart (if not null) is set to 0. 0xFFFFFFFF for a bad handle.
//   269 BOOL WINAPI (HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
//                    LPOVERLAPPED overlapped)
//         Copies up to toRead bytes from the file's read position and advances it; *read (if
//         not null) gets the count. Reading past the end copies what is left and succeeds.
//         overlapped must be null.
//   21  BOOL WINAPI (HANDLE archive, LPCSTR name)
//         Deletes a file from the archive.
//   26  BOOL WINAPI (HANDLE archive, LPCSTR diskFile, LPCSTR archivedName, DWORD flags,
//                    DWORD compressionType, DWORD compressionLevel)
//         Adds a file from disk. flags: kSfmpqAddReplace, kSfmpqAddCompress, kSfmpqAddEncrypt,
//         kSfmpqAddFixKey; with kSfmpqAddCompress, compressionType must be
//         kSfmpqCompressionDeflate and compressionLevel 1-9.
//   22  BOOL WINAPI (HANDLE archive)
//         Writes the archive anew without holes (beside the old file, then renamed over it).
//   17  BOOL WINAPI (HANDLE archive, BOOL unused)
//         Writes the archive if it was changed, then closes it and all its file handles.
//
// On failure each function returns zero (FALSE) and sets the thread's last error.
#pragma once

#include <windows.h>

#include <type_traits>

namespace qf::sfmpq {

inline constexpr WORD kOrdinalOpenArchiveForUpdate = 16;
inline constexpr WORD kOrdinalOpenFileInArchive = 268;
inline constexpr WORD kOrdinalGetFileSize = 265;
inline constexpr WORD kOrdinalReadFile = 269;
inline constexpr WORD kOrdinalDeleteFile = 21;
inline constexpr WORD kOrdinalAddFileWithCompression = 26;
inline constexpr WORD kOrdinalCompactArchive = 22;
inline constexpr WORD kOrdinalCloseUpdatedArchive = 17;

inline constexpr DWORD kSfmpqOpenExisting = 0x00000004;
inline constexpr DWORD kSfmpqAddReplace = 0x00000001;
inline constexpr DWORD kSfmpqAddCompress = 0x00000200;
inline constexpr DWORD kSfmpqAddEncrypt = 0x00010000;
inline constexpr DWORD kSfmpqAddFixKey = 0x00020000;
inline constexpr DWORD kSfmpqCompressionDeflate = 0x00000002;

using OpenArchiveForUpdateFn = HANDLE(WINAPI*)(LPCSTR path, DWORD flags, DWORD maxFiles);
using OpenFileInArchiveFn = BOOL(WINAPI*)(HANDLE archive, LPCSTR name, DWORD searchScope,
                                          HANDLE* file);
using GetFileSizeFn = DWORD(WINAPI*)(HANDLE file, LPDWORD highPart);
using ReadFileFn = BOOL(WINAPI*)(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                                 LPOVERLAPPED overlapped);
using DeleteFileFn = BOOL(WINAPI*)(HANDLE archive, LPCSTR name);
using AddFileWithCompressionFn = BOOL(WINAPI*)(HANDLE archive, LPCSTR diskFile, LPCSTR archivedName,
                                               DWORD flags, DWORD compressionType,
                                               DWORD compressionLevel);
using CompactArchiveFn = BOOL(WINAPI*)(HANDLE archive);
using CloseUpdatedArchiveFn = BOOL(WINAPI*)(HANDLE archive, BOOL unused);

// The convention is written out here, not through WINAPI: on 32-bit Windows a caller and a
// callee that disagree about who pops the arguments corrupt the stack one call later, and
// GCC keeps the convention in the function type, so the 32-bit build fails when one of the
// types above loses it. x86-64 has one convention; there these hold trivially.
static_assert(std::is_same_v<OpenArchiveForUpdateFn, HANDLE(__stdcall*)(LPCSTR, DWORD, DWORD)>);
static_assert(
    std::is_same_v<OpenFileInArchiveFn, BOOL(__stdcall*)(HANDLE, LPCSTR, DWORD, HANDLE*)>);
static_assert(std::is_same_v<GetFileSizeFn, DWORD(__stdcall*)(HANDLE, LPDWORD)>);
static_assert(
    std::is_same_v<ReadFileFn, BOOL(__stdcall*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)>);
static_assert(std::is_same_v<DeleteFileFn, BOOL(__stdcall*)(HANDLE, LPCSTR)>);
static_assert(std::is_same_v<AddFileWithCompressionFn,
                             BOOL(__stdcall*)(HANDLE, LPCSTR, LPCSTR, DWORD, DWORD, DWORD)>);
static_assert(std::is_same_v<CompactArchiveFn, BOOL(__stdcall*)(HANDLE)>);
static_assert(std::is_same_v<CloseUpdatedArchiveFn, BOOL(__stdcall*)(HANDLE, BOOL)>);

}  // namespace qf::sfmpq
