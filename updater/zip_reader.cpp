#include "updater/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "updater/bytes.h"

namespace qfu {
namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014B50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kMaxCommentLength = 65535;
constexpr std::size_t kInputBufferSize = 16384;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // sizes and CRC follow the data
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000;  // 1970-01-01 as FILETIME

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Reads `length` bytes at `offset` into `out`; false when they are not all there.
bool readBytes(ZipSource& source, std::uint64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  return length == 0 || source.readAt(offset, out.data(), length);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The times an extended-timestamp field gives, in Unix seconds.
struct UnixTimes {
  std::optional<std::int32_t> modification;
  std::optional<std::int32_t> access;
  std::optional<std::int32_t> creation;
};

// Takes from the extended-timestamp field of `extra` the times that `times` does not have yet.
// The flags byte names the times in the local header; the central directory's copy keeps the
// same flags but usually only the modification time, so a time counts only when its four bytes
// are there. A field that runs past the extra data ends the walk.
void takeExtendedTimestamp(std::string_view extra, UnixTimes& times) {
  const unsigned char* bytes = bytesOf(extra);
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t id = littleEndian16(bytes + at);
    const std::size_t length = littleEndian16(bytes + at + 2);
    const std::size_t data = at + 4;
    if (data + length > extra.size()) return;
    if (id == kExtendedTimestampId && length >= 1) {
      const unsigned flags = bytes[data];
      std::size_t value = data + 1;
      std::optional<std::int32_t>* slots[] = {&times.modification, &times.access, &times.creation};
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        if (value + 4 > data + length) break;
        if (!slots[bit]->has_value())
          *slots[bit] = static_cast<std::int32_t>(littleEndian32(bytes + value));
        value += 4;
      }
    }
    at = data + length;
  }
}

// The entry's times: the extended timestamp's when it gives the modification time (a time it
// leaves out takes the modification time), else the DOS date and time for all three.
EntryTimes entryTimes(const UnixTimes& unix, std::uint16_t dosDate, std::uint16_t dosTime) {
  EntryTimes times;
  if (unix.modification) {
    times.write = fileTimeFromUnix(*unix.modification);
    times.access = unix.access ? fileTimeFromUnix(*unix.access) : times.write;
    times.creation = unix.creation ? fileTimeFromUnix(*unix.creation) : times.write;
    times.base = TimeBase::kUniversal;
  } else if (const auto local = fileTimeFromDos(dosDate, dosTime)) {
    times.write = times.access = times.creation = *local;
    times.base = TimeBase::kLocal;
  }
  return times;
}

}  // namespace

bool MemoryZipSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  if (length > 0) std::memcpy(buffer, bytes_.data() + offset, length);
  return true;
}

std::uint32_t windowsAttributes(std::uint32_t external) {
  std::uint32_t attributes = kAttributeNormal;
  if ((external & 0x40000000) != 0 || (external & 0x10) != 0) attributes |= kAttributeDirectory;
  if ((external & 0x20) != 0) attributes |= kAttributeArchive;
  if ((external & 0x02) != 0) attributes |= kAttributeHidden;
  // The owner-write bit means something only where the high half holds a Unix mode; an
  // archive made on DOS or Windows leaves it zero, and its files are not all read-only.
  const bool unixMode = (external >> 16) != 0;
  if ((unixMode && (external & 0x00800000) == 0) || (external & 0x01) != 0) {
    attributes |= kAttributeReadOnly;
  }
  if ((external & 0x04) != 0) attributes |= kAttributeSystem;
  return attributes;
}

std::optional<std::uint64_t> fileTimeFromDos(std::uint16_t date, std::uint16_t time) {
  const unsigned year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  const unsigned hour = time >> 11;
  const unsigned minute = (time >> 5) & 0x3F;
  const unsigned second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return kUnixEpochTicks + static_cast<std::uint64_t>(seconds) * kTicksPerSecond;
}

std::uint64_t fileTimeFromUnix(std::int32_t seconds) {
  // Even the earliest 32-bit time (1901) lies far after 1601, so the sum stays positive.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(kUnixEpochTicks) +
                                    static_cast<std::int64_t>(seconds) *
                                        static_cast<std::int64_t>(kTicksPerSecond));
}

// The last described entry: what openEntry needs, all checked against the archive already.
struct ZipReader::Described {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t dataOffset = 0;  // position of the entry's data in the source
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
};

// The entry opened for reading. The stated size bounds everything it hands out: inflating never
// writes a byte past it, and the stream must end exactly there.
struct ZipReader::OpenEntry {
  OpenEntry(ZipSource& from, const Described& entry)
      : source(from),
        deflated(entry.method == kMethodDeflated),
        nextInput(entry.dataOffset),
        inputLeft(entry.compressedSize),
        expectedSize(entry.uncompressedSize),
        expectedCrc(entry.crc),
        input(kInputBufferSize) {}
  ~OpenEntry() {
    if (streamReady) inflateEnd(&stream);
  }
  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;

  bool start();
  std::optional<std::size_t> read(char* buffer, std::size_t length);
  bool refill();
  std::size_t readStored(char* buffer, std::size_t length);
  std::size_t inflateInto(char* buffer, std::size_t length);
  bool confirmStreamEnd();

  ZipSource& source;
  const bool deflated;
  std::uint64_t nextInput;  // position of the compressed bytes not yet taken in
  std::uint64_t inputLeft;  // compressed bytes not yet taken in
  const std::uint32_t expectedSize;
  const std::uint32_t expectedCrc;
  std::uint64_t produced = 0;  // bytes handed out so far
  std::uint32_t crc = 0;       // running CRC-32 of the bytes handed out
  bool streamEnded = false;    // inflate has reported the end of the deflate stream
  bool finished = false;       // all bytes handed out, stream end and CRC confirmed
  bool failed = false;
  std::vector<unsigned char> input;  // compressed bytes on their way to inflate
  z_stream stream{};
  bool streamReady = false;  // inflateInit2 succeeded; inflateEnd is owed
};

bool ZipReader::OpenEntry::start() {
  crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  if (!deflated) return true;
  // Negative window bits: raw deflate data, as ZIP stores it, without a zlib header.
  streamReady = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
  return streamReady;
}

// Takes the next compressed bytes into the input buffer when it is empty; false when the
// source cannot supply them. With no compressed bytes left the buffer stays empty.
bool ZipReader::OpenEntry::refill() {
  if (stream.avail_in > 0 || inputLeft == 0) return true;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), inputLeft));
  if (!source.readAt(nextInput, input.data(), count)) return false;
  nextInput += count;
  inputLeft -= count;
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(count);
  return true;
}

std::size_t ZipReader::OpenEntry::readStored(char* buffer, std::size_t length) {
  // openEntry made sure both sizes agree, so the compressed bytes left are the bytes owed.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, inputLeft));
  if (count > 0 && !source.readAt(nextInput, buffer, count)) {
    failed = true;
    return 0;
  }
  nextInput += count;
  inputLeft -= count;
  return count;
}

// Inflates at most `length` bytes into `buffer`. A stream that cannot go on (damaged, or its
// input exhausted) or that ends short of the stated size fails the entry.
std::size_t ZipReader::OpenEntry::inflateInto(char* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length && !streamEnded) {
    if (!refill()) {
      failed = true;
      break;
    }
    const auto room = static_cast<uInt>(std::min<std::size_t>(length - done, 1u << 30));
    stream.next_out = reinterpret_cast<Bytef*>(buffer + done);
    stream.avail_out = room;
    const int result = inflate(&stream, Z_NO_FLUSH);
    done += room - stream.avail_out;
    if (result == Z_STREAM_END) {
      streamEnded = true;
      if (produced + done != expectedSize) failed = true;
    } else if (result != Z_OK) {
      // Z_BUF_ERROR here means no progress was possible: the compressed bytes ran out.
      failed = true;
    }
    if (failed) break;
  }
  return done;
}

// Once the stated size has been handed out, the deflate stream must end without a further byte.
bool ZipReader::OpenEntry::confirmStreamEnd() {
  unsigned char extra = 0;
  while (!streamEnded) {
    if (!refill()) return false;
    stream.next_out = &extra;
    stream.avail_out = 1;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (stream.avail_out == 0) return false;  // more data than the entry states
    if (result == Z_STREAM_END) {
      streamEnded = true;
    } else if (result != Z_OK) {
      return false;
    }
  }
  return true;
}

std::optional<std::size_t> ZipReader::OpenEntry::read(char* buffer, std::size_t length) {
  if (failed) return std::nullopt;
  if (finished) return 0;
  const auto owed = static_cast<std::size_t>(
      std::min<std::uint64_t>(length, std::uint64_t{expectedSize} - produced));
  const std::size_t count = deflated ? inflateInto(buffer, owed) : readStored(buffer, owed);
  if (failed) return std::nullopt;
  produced += count;
  for (std::size_t at = 0; at < count;) {
    const auto piece = static_cast<uInt>(std::min<std::size_t>(count - at, 1u << 30));
    crc =
        static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(buffer + at), piece));
    at += piece;
  }
  if (produced == expectedSize) {
    if ((deflated && !confirmStreamEnd()) || crc != expectedCrc) {
      failed = true;
      return std::nullopt;
    }
    finished = true;
  }
  return count;
}

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

bool ZipReader::open(ZipSource& source) {
  close();
  const std::uint64_t size = source.size();
  if (size < kEndRecordSize) return false;
  // The end record is the archive's last structure, followed only by its comment.
  const auto tailSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentLength));
  const std::uint64_t tailStart = size - tailSize;
  std::string tail;
  if (!readBytes(source, tailStart, tailSize, tail)) return false;
  const unsigned char* bytes = bytesOf(tail);
  // Backwards, so the last record wins; a candidate whose comment would run past the end of
  // the file is a chance match inside a comment or inside data.
  std::optional<std::size_t> found;
  for (std::size_t at = tailSize - kEndRecordSize + 1; at-- > 0;) {
    if (littleEndian32(bytes + at) == kEndRecordSignature &&
        at + kEndRecordSize + littleEndian16(bytes + at + 20) <= tailSize) {
      found = at;
      break;
    }
  }
  if (!found) return false;
  const unsigned char* record = bytes + *found;
  const std::uint16_t disk = littleEndian16(record + 4);
  const std::uint16_t directoryDisk = littleEndian16(record + 6);
  const std::uint16_t entriesHere = littleEndian16(record + 8);
  const std::uint16_t entries = littleEndian16(record + 10);
  const std::uint32_t directorySize = littleEndian32(record + 12);
  const std::uint32_t directoryOffset = littleEndian32(record + 16);
  if (disk != 0 || directoryDisk != 0 || entriesHere != entries) return false;  // multi-volume
  // The directory ends where the end record starts. When it starts later than the end record
  // says, bytes precede the archive (a stub that was not accounted for in the offsets).
  const std::uint64_t endRecord = tailStart + *found;
  if (std::uint64_t{directoryOffset} + directorySize > endRecord) return false;
  source_ = &source;
  archiveStart_ = endRecord - directorySize - directoryOffset;
  entryCount_ = entries;
  directorySize_ = directorySize;
  directoryOffset_ = directoryOffset;
  return true;
}

void ZipReader::close() {
  entry_.reset();
  described_.reset();
  source_ = nullptr;
  archiveStart_ = 0;
  entryCount_ = 0;
  directorySize_ = 0;
  directoryOffset_ = 0;
  currentIndex_ = -1;
  currentRecord_ = 0;
}

// The position of the central record after the one at `record`; false when the record is not
// one or runs past the central directory.
bool ZipReader::nextRecord(std::uint64_t record, std::uint64_t& next) {
  const std::uint64_t directoryEnd = archiveStart_ + directoryOffset_ + directorySize_;
  unsigned char header[kCentralRecordSize];
  if (record + kCentralRecordSize > directoryEnd ||
      !source_->readAt(record, header, sizeof header) ||
      littleEndian32(header) != kCentralRecordSignature) {
    return false;
  }
  next = record + kCentralRecordSize + littleEndian16(header + 28) + littleEndian16(header + 30) +
         littleEndian16(header + 32);
  return next <= directoryEnd;
}

EntryStatus ZipReader::describe(std::int32_t index, ZipEntryInfo& info) {
  if (source_ == nullptr) return EntryStatus::kEndOfDirectory;
  if (index == -1) {
    info = ZipEntryInfo{};
    info.index = static_cast<std::int32_t>(entryCount_);
    return EntryStatus::kDescribed;
  }
  described_.reset();
  if (index < 0 || static_cast<std::uint32_t>(index) >= entryCount_) {
    return EntryStatus::kEndOfDirectory;
  }
  if (currentIndex_ < 0 || index < currentIndex_) {
    currentIndex_ = 0;
    currentRecord_ = archiveStart_ + directoryOffset_;
  }
  while (currentIndex_ < index) {
    std::uint64_t next = 0;
    if (!nextRecord(currentRecord_, next)) {
      currentIndex_ = -1;
      return EntryStatus::kEndOfDirectory;
    }
    currentRecord_ = next;
    ++currentIndex_;
  }
  return describeAt(currentRecord_, index, info);
}

EntryStatus ZipReader::describeAt(std::uint64_t record, std::int32_t index, ZipEntryInfo& info) {
  std::uint64_t recordEnd = 0;
  if (!nextRecord(record, recordEnd)) return EntryStatus::kEndOfDirectory;
  unsigned char central[kCentralRecordSize];
  if (!source_->readAt(record, central, sizeof central)) return EntryStatus::kEndOfDirectory;
  const std::uint16_t flags = littleEndian16(central + 8);
  const std::uint16_t method = littleEndian16(central + 10);
  const std::uint16_t dosTime = littleEndian16(central + 12);
  const std::uint16_t dosDate = littleEndian16(central + 14);
  const std::uint32_t crc = littleEndian32(central + 16);
  const std::uint32_t compressedSize = littleEndian32(central + 20);
  const std::uint32_t uncompressedSize = littleEndian32(central + 24);
  const std::uint16_t nameLength = littleEndian16(central + 28);
  const std::uint16_t extraLength = littleEndian16(central + 30);
  const std::uint16_t startDisk = littleEndian16(central + 34);
  const std::uint32_t external = littleEndian32(central + 38);
  const std::uint32_t localOffset = littleEndian32(central + 42);

  if (nameLength > kMaxEntryName || startDisk != 0) return EntryStatus::kDamaged;
  std::string name;
  std::string centralExtra;
  if (!readBytes(*source_, record + kCentralRecordSize, nameLength, name) ||
      !readBytes(*source_, record + kCentralRecordSize + nameLength, extraLength, centralExtra)) {
    return EntryStatus::kEndOfDirectory;
  }

  // The local header and the data after it lie in front of the central directory.
  const std::uint64_t directoryStart = archiveStart_ + directoryOffset_;
  const std::uint64_t local = archiveStart_ + localOffset;
  unsigned char header[kLocalHeaderSize];
  if (local + kLocalHeaderSize > directoryStart || !source_->readAt(local, header, sizeof header) ||
      littleEndian32(header) != kLocalHeaderSignature) {
    return EntryStatus::kDamaged;
  }
  const std::uint16_t localFlags = littleEndian16(header + 6);
  const std::uint16_t localNameLength = littleEndian16(header + 26);
  const std::uint16_t localExtraLength = littleEndian16(header + 28);
  const bool sizesFollowData = (localFlags & kFlagDataDescriptor) != 0;
  if (littleEndian16(header + 8) != method ||
      (localFlags & kFlagEncrypted) != (flags & kFlagEncrypted) || localNameLength != nameLength ||
      (!sizesFollowData &&
       (littleEndian32(header + 14) != crc || littleEndian32(header + 18) != compressedSize ||
        littleEndian32(header + 22) != uncompressedSize))) {
    return EntryStatus::kDamaged;
  }
  const std::uint64_t dataOffset = local + kLocalHeaderSize + nameLength + localExtraLength;
  if (dataOffset + compressedSize > directoryStart) return EntryStatus::kDamaged;
  std::string localName;
  std::string localExtra;
  if (!readBytes(*source_, local + kLocalHeaderSize, nameLength, localName) || localName != name ||
      !readBytes(*source_, local + kLocalHeaderSize + nameLength, localExtraLength, localExtra)) {
    return EntryStatus::kDamaged;
  }

  // The local copy of the extended timestamp comes first: it is the one that carries the
  // access and creation times.
  UnixTimes unixTimes;
  takeExtendedTimestamp(localExtra, unixTimes);
  takeExtendedTimestamp(centralExtra, unixTimes);

  info.index = index;
  info.name = std::move(name);
  info.attributes = windowsAttributes(external);
  info.times = entryTimes(unixTimes, dosDate, dosTime);
  info.compressedSize = compressedSize;
  info.uncompressedSize = uncompressedSize;
  info.localHeaderOffset = local;
  info.dataOffset = dataOffset;
  described_ = std::make_unique<Described>(
      Described{flags, method, crc, dataOffset, compressedSize, uncompressedSize});
  return EntryStatus::kDescribed;
}

bool ZipReader::openEntry() {
  entry_.reset();
  if (source_ == nullptr || described_ == nullptr) return false;
  const Described& entry = *described_;
  if ((entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) return false;
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) return false;
  if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) {
    return false;
  }
  auto opened = std::make_unique<OpenEntry>(*source_, entry);
  if (!opened->start()) return false;
  entry_ = std::move(opened);
  return true;
}

std::optional<std::size_t> ZipReader::read(char* buffer, std::size_t length) {
  if (entry_ == nullptr) return std::nullopt;
  return entry_->read(buffer, length);
}

void ZipReader::closeEntry() { entry_.reset(); }

}  // namespace qfu
