// The export ordinals of the SFmpq.dll operations that the program binds (sfmpq_archive.cpp).
// They are the library's own numbers, and they must match the export table of our stand-in
// library, mpq/SFmpq.def, which the Windows tests load in the library's place;
// sfmpq_ordinals_test.cpp reads that file and compares. Plain numbers, no Windows header, so
// the comparison runs natively.
#pragma once

#include <cstdint>

namespace qf::win32 {

enum SfmpqOrdinal : std::uint16_t {
  kOrdinalOpenArchiveForUpdate = 16,
  kOrdinalCloseUpdatedArchive = 17,
  kOrdinalDeleteFile = 21,
  kOrdinalCompactArchive = 22,
  kOrdinalAddFileWithCompression = 26,
  kOrdinalGetFileSize = 265,
  kOrdinalOpenFileInArchive = 268,
  kOrdinalReadFile = 269,
};

}  // namespace qf::win32
