// A small reader of ZIP archives (PKWARE's application note): single-volume archives whose
// entries are stored or deflated, with data (such as a program stub) allowed in front. It reads
// through a random-access source, never trusts a size or an offset it has not checked against
// the archive, and holds at most one entry open at a time.
//
// Layout it relies on: the end record (searched backwards from the end, past a comment of up to
// 65,535 bytes) gives the central directory's size and offset; the directory's records are
// walked in order; each record points at its entry's local header, which must agree with it;
// the entry's data follows the local header and ends before the central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qfu {

// Read-only random access to the bytes of an archive file.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() = 0;
  // Fills `buffer` with the `length` bytes at `offset`; false when they are not all there.
  virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

// An archive held in memory; the bytes must outlive the source.
class MemoryZipSource final : public ZipSource {
 public:
  explicit MemoryZipSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  std::string_view bytes_;
};

// Windows file attribute bits (FILE_ATTRIBUTE_*), as the entries' descriptions carry them.
inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// The longest entry name the reader describes: a Windows path of MAX_PATH (260) characters
// less its terminating zero.
inline constexpr std::size_t kMaxEntryName = 259;

// How an entry's times are to be read. DOS date and time carry no zone: they are the zipping
// machine's local time, and Windows takes them as this machine's local time. The extended
// timestamp is UTC.
enum class TimeBase : std::uint8_t {
  kNone,       // no usable time: leave the file's times alone
  kLocal,      // local time, to be converted to UTC by the platform
  kUniversal,  // UTC
};

// An entry's times as Windows keeps them (FILETIME): 100-nanosecond intervals since
// 1601-01-01.
struct EntryTimes {
  std::uint64_t access = 0;
  std::uint64_t creation = 0;
  std::uint64_t write = 0;
  TimeBase base = TimeBase::kNone;

  friend bool operator==(const EntryTimes&, const EntryTimes&) = default;
};

struct ZipEntryInfo {
  std::int32_t index = 0;               // position in the central directory from 0; for the
                                        // request with index -1, the number of entries
  std::string name;                     // bytes as stored, at most kMaxEntryName of them
  std::uint32_t attributes = 0;         // Windows attribute bits (windowsAttributes)
  EntryTimes times;                     // access, creation and write times
  std::uint32_t compressedSize = 0;     // from the central directory
  std::uint32_t uncompressedSize = 0;   // from the central directory
  std::uint64_t localHeaderOffset = 0;  // position of the local header in the source; the
                                        // entry's bytes run from here to dataOffset +
                                        // compressedSize
  std::uint64_t dataOffset = 0;         // position of the compressed data in the source
};

// Windows attributes from an entry's external attributes `external`: normal always; directory
// for the Unix directory flag (bit 30) or the DOS one (bit 4); archive, hidden and system from
// the DOS bits 5, 1 and 2; read-only when the Unix owner-write bit (23) is clear or the DOS
// read-only bit (0) is set. The Unix bit counts only when the high half holds a Unix mode: an
// archive made on DOS or Windows has none, and its files are read-only only by the DOS bit.
std::uint32_t windowsAttributes(std::uint32_t external);

// The FILETIME of a DOS date and time (2-second steps, 1980-2107), as local time; nullopt when
// a field is out of range (month 0, February 30, hour 24, second 60 ...).
std::optional<std::uint64_t> fileTimeFromDos(std::uint16_t date, std::uint16_t time);

// The FILETIME of a Unix time (seconds since 1970-01-01 UTC, as the extended timestamp keeps
// it: a signed 32-bit number).
std::uint64_t fileTimeFromUnix(std::int32_t seconds);

// What describing an entry found.
enum class EntryStatus {
  kDescribed,       // the description is filled in; the entry may be opened
  kDamaged,         // this entry is unusable; the entries after it can still be described
  kEndOfDirectory,  // no such entry, or the central directory cannot be read up to it
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive in `source`, which must outlive the reader's use of it. False when there
  // is no end record, the archive spans volumes, or the central directory the end record
  // names does not lie inside the archive. An open archive is closed first.
  bool open(ZipSource& source);
  void close();

  std::uint32_t entryCount() const { return entryCount_; }

  // Describes entry `index` (from 0) into `info` and makes it the entry openEntry opens; for
  // index -1, puts the number of entries into info.index. The description reads the entry's
  // central record and its local header: an entry whose local header is missing or disagrees
  // with the record, whose data would run into the central directory, or whose name is too long
  // is damaged. Walking on from the last described entry is cheap; going back starts over.
  EntryStatus describe(std::int32_t index, ZipEntryInfo& info);

  // Opens the last described entry for reading, closing any entry still open. False for an
  // encrypted entry, a method other than stored (0) or deflated (8), or a stored entry whose
  // two sizes differ.
  bool openEntry();

  // Reads the open entry's next bytes into `buffer` (`length` > 0). The count read, 0 at the end
  // once all the stated bytes have come and their CRC-32 has matched; nullopt when the data is
  // damaged: it does not inflate, ends early, runs past its stated size, or fails the CRC. After
  // a failure every read fails until the entry is opened again.
  std::optional<std::size_t> read(char* buffer, std::size_t length);

  void closeEntry();

 private:
  struct Described;  // the last described entry: where its data lies and how to check it
  struct OpenEntry;  // the entry opened for reading: input buffer, inflate stream, CRC-32

  EntryStatus describeAt(std::uint64_t record, std::int32_t index, ZipEntryInfo& info);
  bool nextRecord(std::uint64_t record, std::uint64_t& next);

  ZipSource* source_ = nullptr;        // the open archive; null when none
  std::uint64_t archiveStart_ = 0;     // bytes in front of the archive (a program stub)
  std::uint32_t entryCount_ = 0;       // from the end record
  std::uint32_t directorySize_ = 0;    // from the end record
  std::uint32_t directoryOffset_ = 0;  // from the end record, from the archive's start
  std::int32_t currentIndex_ = -1;     // the entry whose central record is at currentRecord_
  std::uint64_t currentRecord_ = 0;    // position of that record in the source
  std::unique_ptr<Described> described_;
  std::unique_ptr<OpenEntry> entry_;
};

}  // namespace qfu
