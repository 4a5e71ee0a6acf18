// A check of our SFmpq.dll the way the translator uses it: loaded at run time, every function
// bound by ordinal, the worker's sequence run on a map. Runs under wine or on Windows:
//
//   sfmpq_check SFmpq.dll MAP REPLACEMENT
//
// reads war3map.j from MAP, replaces it with the file REPLACEMENT (deleting "(attributes)"
// first), compacts and closes, then reopens MAP and compares. Exit code 0 when all is as
// expected; each failed step is printed.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "sfmpq_api.h"

namespace {

using namespace qf::sfmpq;

// One typed pointer per ordinal; main zero-initialises it, so a member that failed to bind stays
// null.
struct Library {
  OpenArchiveForUpdateFn openArchive;
  OpenFileInArchiveFn openFile;
  GetFileSizeFn fileSize;
  ReadFileFn readFile;
  DeleteFileFn deleteFile;
  AddFileWithCompressionFn addFile;
  CompactArchiveFn compact;
  CloseUpdatedArchiveFn close;
};

// Count of failed checks. main returns 0 only when it is still zero, and a nonzero count after
// binding ends the run early.
int failures = 0;

// Prints each step as ok or FAILED and counts the failure instead of stopping, so later
// independent steps still run and report.
void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// MAKEINTRESOURCEA turns the ordinal into the by-number form GetProcAddress accepts. The cast
// through void* converts the returned FARPROC to the typed pointer. Returns false when the ordinal
// is not exported.
template <typename Function>
bool bind(HMODULE module, WORD ordinal, Function& function) {
  function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
  return function != nullptr;
}

// Returns war3map.j's bytes, or an empty vector when opening, reading or the byte count fails. An
// empty script would look the same as a failure.
std::vector<char> readScript(const Library& library, HANDLE archive) {
  HANDLE file = nullptr;
  std::vector<char> script;
  if (!library.openFile(archive, "war3map.j", 0, &file)) return script;
  const DWORD size = library.fileSize(file, nullptr);
  // Asking for 64 bytes past the end checks that ReadFile copies only what is left and reports the
  // true count. For a 1000-byte script, toRead is 1064 and read must come back as 1000.
  script.resize(size + 64);  // more than the size, as the translator's buffer is
  DWORD read = 0;
  if (!library.readFile(file, script.data(), static_cast<DWORD>(script.size()), &read, nullptr) ||
      read != size) {
    script.clear();
    return script;
  }
  script.resize(size);
  return script;
}

// Reads the whole file in 64 KiB chunks; a file that cannot be opened gives an empty vector.
std::vector<char> readDisk(const char* path) {
  std::vector<char> bytes;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sfmpq_check SFmpq.dll MAP REPLACEMENT\n");
    return 2;
  }
  const HMODULE module = LoadLibraryA(argv[1]);
  check(module != nullptr, "load the library");
  if (module == nullptr) return 1;
  Library library{};
  // The && chain stops at the first ordinal that fails to bind, and one check line reports all
  // eight together.
  check(bind(module, kOrdinalOpenArchiveForUpdate, library.openArchive) &&
            bind(module, kOrdinalOpenFileInArchive, library.openFile) &&
            bind(module, kOrdinalGetFileSize, library.fileSize) &&
            bind(module, kOrdinalReadFile, library.readFile) &&
            bind(module, kOrdinalDeleteFile, library.deleteFile) &&
            bind(module, kOrdinalAddFileWithCompression, library.addFile) &&
            bind(module, kOrdinalCompactArchive, library.compact) &&
            bind(module, kOrdinalCloseUpdatedArchive, library.close),
        "bind the eight ordinals");
  if (failures != 0) return 1;

  check(library.openArchive("no such map.w3x", kSfmpqOpenExisting, 255) == nullptr,
        "a missing archive does not open");
  HANDLE archive = library.openArchive(argv[2], kSfmpqOpenExisting, 255);
  check(archive != nullptr, "open the map for update");
  if (archive == nullptr) return 1;
  // A second open of the same path while the first handle is still live must be refused.
  check(library.openArchive(argv[2], kSfmpqOpenExisting, 255) == nullptr,
        "a map already open for update does not open twice");
  HANDLE missing = nullptr;
  check(!library.openFile(archive, "no such file", 0, &missing), "a missing file does not open");
  check(!readScript(library, archive).empty(), "read war3map.j whole");
  // The result is ignored, since a map may have no (attributes). The reopened archive is checked
  // later only for its absence.
  library.deleteFile(archive, "(attributes)");
  check(library.addFile(archive, argv[3], "war3map.j", kSfmpqAddReplace | kSfmpqAddCompress,
                        kSfmpqCompressionDeflate, 9) != FALSE,
        "replace war3map.j, deflate level 9");
  check(library.compact(archive) != FALSE, "compact");
  check(library.close(archive, FALSE) != FALSE, "close");
  // The first close freed this handle, so this checks that a stale handle is refused rather than
  // followed.
  check(library.close(archive, FALSE) == FALSE, "a closed handle is refused");

  archive = library.openArchive(argv[2], kSfmpqOpenExisting, 255);
  check(archive != nullptr, "open the map again");
  if (archive == nullptr) return 1;
  // Reopening shows the replacement reached the disk; it is compared byte for byte with the file
  // it came from.
  check(readScript(library, archive) == readDisk(argv[3]), "war3map.j is the replacement");
  HANDLE attributes = nullptr;
  check(!library.openFile(archive, "(attributes)", 0, &attributes), "no (attributes) left");
  check(library.close(archive, FALSE) != FALSE, "close unchanged");
  FreeLibrary(module);
  return failures == 0 ? 0 : 1;
}
