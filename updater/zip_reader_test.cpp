/*
 * Tests the ZIP reader against archives built by the zip command and by Python's zipfile through
 * the zip_testing helpers, and against copies of them with single header fields overwritten.
 * readEntries drives the reader in the order a caller must follow: describe an index, then
 * openEntry, then read until 0 or nullopt, turning the step that failed into an Outcome. The
 * damage tests start from one three-entry archive whose headers are located by their signatures.
 * Each case spoils one field and checks that the harm stays with its own entry while the directory
 * walk goes on. The free attribute and time functions are checked against fixed tables.
 */
#include "updater/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "updater/zip_test_support.h"

namespace qfu {
namespace {

using zip_testing::findSignatures;
using zip_testing::get32;
using zip_testing::linesOfText;
using zip_testing::makeArchiveWithPython;
using zip_testing::noiseBytes;
using zip_testing::put16;
using zip_testing::put32;
using zip_testing::readBinaryFile;
using zip_testing::runShell;
using zip_testing::ScratchFolder;
using zip_testing::writeBinaryFile;
using zip_testing::writeFiles;

// What the reader made of one entry.
enum class Outcome {
  kRead,        // described, opened, read whole with a matching CRC
  kDamaged,     // describe: kDamaged
  kEnd,         // describe: kEndOfDirectory
  kNotOpened,   // described, but openEntry refused it
  kReadFailed,  // opened, but reading it failed
};

// One row per requested index, so a failed entry keeps its place and later rows still line up with
// their files.
struct EntryResult {
  Outcome outcome = Outcome::kEnd;
  ZipEntryInfo info;
  std::string data;  // with kRead
};

// Describes, opens and reads entries 0 to `count` - 1 in order.
std::vector<EntryResult> readEntries(ZipReader& reader, int count) {
  std::vector<EntryResult> results;
  for (int index = 0; index < count; ++index) {
    // The reference is used only within this iteration; the next emplace_back may move the
    // vector's storage.
    EntryResult& result = results.emplace_back();
    const EntryStatus status = reader.describe(index, result.info);
    if (status != EntryStatus::kDescribed) {
      // Neither status leaves anything to open; the loop still tries the next index, because a
      // damaged entry does not end the walk.
      result.outcome = status == EntryStatus::kDamaged ? Outcome::kDamaged : Outcome::kEnd;
      continue;
    }
    if (!reader.openEntry()) {
      result.outcome = Outcome::kNotOpened;
      continue;
    }
    // Set before reading, so a loop that ends on 0 leaves kRead, and only a nullopt overwrites it.
    result.outcome = Outcome::kRead;
    char buffer[4096];
    for (;;) {
      const std::optional<std::size_t> got = reader.read(buffer, sizeof buffer);
      if (!got) {
        result.outcome = Outcome::kReadFailed;
        break;
      }
      // 0 means every stated byte has come and the CRC-32 matched; it never stands for a short
      // read.
      if (*got == 0) break;
      result.data.append(buffer, *got);
    }
  }
  return results;
}

// Opens `bytes` and reads all the entries the end record announces.
std::vector<EntryResult> readArchive(const std::string& bytes) {
  MemoryZipSource source(bytes);
  ZipReader reader;
  // ADD_FAILURE does not stop the test; the empty result then fails the caller's own size checks.
  if (!reader.open(source)) {
    ADD_FAILURE() << "the archive does not open";
    return {};
  }
  // Asks for exactly the count in the end record; where that count exceeds the directory's
  // records, the extra indexes come back as kEnd.
  return readEntries(reader, static_cast<int>(reader.entryCount()));
}

TEST(ZipAttributes, FollowTheExternalAttributeBits) {
  struct Case {
    std::uint32_t external;
    std::uint32_t attributes;
  };
  // The high 16 bits hold a Unix mode when they are not zero, and the low byte holds the DOS bits.
  // The all-ones row has owner-write set and is still read-only, because the DOS read-only bit
  // alone is enough.
  const Case cases[] = {
      {0x81A40000, kAttributeNormal},                        // -rw-r--r--
      {0x81240000, kAttributeNormal | kAttributeReadOnly},   // -r--r--r--
      {0x81800000, kAttributeNormal},                        // owner write only
      {0x817F0000, kAttributeNormal | kAttributeReadOnly},   // all but owner write
      {0x41ED0010, kAttributeNormal | kAttributeDirectory},  // drwxr-xr-x, DOS dir
      {0x40800000, kAttributeNormal | kAttributeDirectory},  // Unix directory flag
      {0x00000010, kAttributeNormal | kAttributeDirectory},  // DOS only: no Unix mode
      {0x00000000, kAttributeNormal},                        // DOS, no bits
      {0x00000001, kAttributeNormal | kAttributeReadOnly},   // DOS read-only
      {0x00800020, kAttributeNormal | kAttributeArchive},
      {0x00800002, kAttributeNormal | kAttributeHidden},
      {0x00800004, kAttributeNormal | kAttributeSystem},
      {0x00800001, kAttributeNormal | kAttributeReadOnly},  // DOS read-only despite owner write
      {0xFFFFFFFF, kAttributeNormal | kAttributeDirectory | kAttributeArchive | kAttributeHidden |
                       kAttributeReadOnly | kAttributeSystem},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsAttributes(c.external), c.attributes) << std::hex << "external " << c.external;
  }
}

TEST(ZipTimes, DosDateAndTimeBecomeFileTimes) {
  struct Case {
    const char* what;
    std::uint16_t date;
    std::uint16_t time;
    std::optional<std::uint64_t> fileTime;
  };
  // A DOS time packs the hour into bits 11-15, the minute into bits 5-10 and half the seconds into
  // bits 0-4, so 24 << 11 is hour 24, 60 << 5 is minute 60, and 30 is second 60. 2100 is divisible
  // by 100 but not by 400, so it has no February 29.
  const Case cases[] = {
      {"first DOS day", 0x0021, 0x0000, 119600064000000000},
      {"leap day, last even second", 0x585D, 0xBF7D, 133537247980000000},
      {"leap day of a century divisible by 400", 0x285D, 0x63D6, 125963010440000000},
      {"last DOS day", 0xFF9F, 0xBF7D, 159992927980000000},
      {"new year's eve", 0x279F, 0x0000, 125910720000000000},
      {"month 0", 0x0001, 0x0000, std::nullopt},
      {"month 13", 0x01A1, 0x0000, std::nullopt},
      {"day 0", 0x0020, 0x0000, std::nullopt},
      {"April 31", 0x009F, 0x0000, std::nullopt},
      {"February 29 of 2023", 0x865D, 0x0000, std::nullopt},
      {"February 29 of 2100", 0xF05D, 0x0000, std::nullopt},
      {"hour 24", 0x0021, 24 << 11, std::nullopt},
      {"minute 60", 0x0021, 60 << 5, std::nullopt},
      {"second 60", 0x0021, 30, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileTimeFromDos(c.date, c.time), c.fileTime) << c.what;
  }
}

TEST(ZipTimes, UnixTimesBecomeFileTimes) {
  // 0 maps to 116444736000000000, the FILETIME of 1970-01-01, and -1 is 10,000,000 lower because
  // one second is ten million 100-nanosecond steps. The int32 extremes check that times before
  // 1970 come out below that value without wrapping.
  const std::pair<std::int32_t, std::uint64_t> cases[] = {
      {0, 116444736000000000},          {-1, 116444735990000000},
      {981173106, 126256467060000000},  // 2001-02-03 04:05:06
      {2147483647, 137919572470000000}, {-2147483647 - 1, 94969899520000000},
  };
  for (const auto& [seconds, fileTime] : cases) {
    EXPECT_EQ(fileTimeFromUnix(seconds), fileTime) << seconds;
  }
}

TEST(ZipSources, MemorySourceRefusesReadsPastItsEnd) {
  const std::string bytes = "0123456789";
  MemoryZipSource source(bytes);
  char buffer[11] = {};
  EXPECT_TRUE(source.readAt(2, buffer, 8));
  EXPECT_EQ(std::string(buffer, 8), "23456789");
  // Zero bytes at the very end succeed, while zero bytes one past it fail: the offset itself must
  // lie within the source.
  EXPECT_TRUE(source.readAt(10, buffer, 0));
  EXPECT_FALSE(source.readAt(3, buffer, 8));
  EXPECT_FALSE(source.readAt(11, buffer, 0));
  // An offset at the top of uint64 must be refused even though offset plus length wraps round to a
  // small number.
  EXPECT_FALSE(source.readAt(~std::uint64_t{0}, buffer, 2));
}

class ZipReaderTest : public ::testing::Test {
 protected:
  // Runs zip in the scratch folder and returns the archive it made.
  std::string zip(const std::string& arguments, const std::string& archive = "made.zip") {
    // Runs inside the scratch folder, so the arguments name files relative to it; `archive` must
    // match the archive name the arguments give.
    runShell("zip -q " + arguments, scratch.path());
    return readBinaryFile(scratch / archive);
  }
  std::string python(const std::string& body) {
    return makeArchiveWithPython(scratch.path(), body);
  }

  ScratchFolder scratch;
};

TEST_F(ZipReaderTest, ReadsEntriesStoredAndDeflatedByZip) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"text.txt", linesOfText(3000)},
      {"noise.bin", noiseBytes(40000)},
      {"empty.txt", ""},
      {"small.txt", "hello\n"},
  };
  writeFiles(scratch.path(), files);
  struct Case {
    const char* level;
    bool deflated;
  };
  // -0 stores, -1 and -9 deflate at the fastest and the strongest level; each pass zips the same
  // four files.
  for (const Case& c : {Case{"-0", false}, Case{"-1", true}, Case{"-9", true}}) {
    SCOPED_TRACE(c.level);
    // zip adds to an archive that already exists, so without this the later passes would update
    // the earlier archive instead of making a fresh one.
    std::filesystem::remove(scratch / "made.zip");
    const std::vector<EntryResult> entries =
        readArchive(zip(std::string(c.level) + " made.zip text.txt noise.bin empty.txt small.txt"));
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const EntryResult& entry = entries[i];
      SCOPED_TRACE(files[i].first);
      EXPECT_EQ(entry.outcome, Outcome::kRead);
      // The index is the position in the central directory, which here follows the order of the
      // arguments.
      EXPECT_EQ(entry.info.index, static_cast<std::int32_t>(i));
      EXPECT_EQ(entry.info.name, files[i].first);
      EXPECT_EQ(entry.info.uncompressedSize, files[i].second.size());
      EXPECT_EQ(entry.data, files[i].second);
    }
    // Deflate shrinks the text; it wraps the noise in stored blocks, a few bytes larger.
    EXPECT_EQ(entries[0].info.compressedSize < entries[0].info.uncompressedSize, c.deflated);
    EXPECT_EQ(entries[1].info.compressedSize > entries[1].info.uncompressedSize, c.deflated);
  }
}

TEST_F(ZipReaderTest, ReadsEntriesWhoseSizesFollowTheirData) {
  // Writing to a pipe, zip cannot go back to the local header: the sizes and CRC follow the
  // data (general purpose bit 3) and the local header holds zeros.
  const std::string text = linesOfText(500);
  writeFiles(scratch.path(), {{"piped.txt", text}});
  // zip - writes the archive to standard output, and cat saves it, so zip never sees a seekable
  // file.
  runShell("zip -q - piped.txt | cat > streamed.zip", scratch.path());
  const std::string bytes = readBinaryFile(scratch / "streamed.zip");
  const std::size_t local = findSignatures(bytes, zip_testing::kLocalHeaderSignature).at(0);
  // Byte 6 of the local header is the low byte of the general purpose flags, where bit 3 marks a
  // data descriptor; without it this test would not cover sizes that follow the data.
  ASSERT_NE(bytes[local + 6] & 0x08, 0) << "zip did not write a data descriptor";
  const std::vector<EntryResult> entries = readArchive(bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, Outcome::kRead);
  EXPECT_EQ(entries[0].data, text);
}

TEST_F(ZipReaderTest, WalksTheDirectoryForwardsBackwardsAndNotPastItsEnd) {
  const std::string bytes = python(R"(
for name in ['a', 'b', 'c', 'd']:
    add(name + '.txt', name.encode() * 100)
)");
  MemoryZipSource source(bytes);
  ZipReader reader;
  ASSERT_TRUE(reader.open(source));
  ZipEntryInfo info;
  ASSERT_EQ(reader.describe(-1, info), EntryStatus::kDescribed);
  EXPECT_EQ(info.index, 4);
  // 2 then 3 walks forwards, 0 makes the walk start over from the first record, and the repeated 1
  // describes the same entry twice.
  for (const int index : {2, 3, 0, 1, 1, 3}) {
    ASSERT_EQ(reader.describe(index, info), EntryStatus::kDescribed) << index;
    EXPECT_EQ(info.index, index);
    EXPECT_EQ(info.name, std::string(1, static_cast<char>('a' + index)) + ".txt");
    ASSERT_TRUE(reader.openEntry());
    char buffer[200];
    // Each entry is 100 bytes, less than the buffer, so a single read returns all of it.
    EXPECT_EQ(reader.read(buffer, sizeof buffer), std::optional<std::size_t>(100));
    EXPECT_EQ(std::string(buffer, 100), std::string(100, static_cast<char>('a' + index)));
  }
  // 4 is one past the last index; -2 is negative but is not the -1 count request.
  for (const int index : {4, 5, -2}) {
    EXPECT_EQ(reader.describe(index, info), EntryStatus::kEndOfDirectory) << index;
  }
  // Nothing is described after a failed request, so there is nothing to open.
  EXPECT_FALSE(reader.openEntry());
  reader.close();
  char byte = 0;
  // After close there is no open entry, so read reports failure rather than 0.
  EXPECT_FALSE(reader.read(&byte, 1).has_value());
  EXPECT_EQ(reader.describe(0, info), EntryStatus::kEndOfDirectory);
}

TEST_F(ZipReaderTest, HandsOutNoMoreThanAskedForAndFailsAgainAfterAFailure) {
  const std::string text = linesOfText(200);
  writeFiles(scratch.path(), {{"one.txt", text}});
  std::string bytes = python("add('one.txt', read('one.txt'))");
  MemoryZipSource source(bytes);
  ZipReader reader;
  ASSERT_TRUE(reader.open(source));
  ZipEntryInfo info;
  ASSERT_EQ(reader.describe(0, info), EntryStatus::kDescribed);
  ASSERT_TRUE(reader.openEntry());
  std::string data;
  char buffer[7];
  // nullopt compares unequal to 0, so a failure keeps the loop going into the assertion that
  // catches it; only an actual 0 ends the loop.
  for (std::optional<std::size_t> got; (got = reader.read(buffer, sizeof buffer)) != 0;) {
    ASSERT_TRUE(got.has_value());
    ASSERT_LE(*got, sizeof buffer);
    data.append(buffer, *got);
  }
  EXPECT_EQ(data, text);
  // Once the end has been reached, further reads keep returning 0.
  EXPECT_EQ(reader.read(buffer, sizeof buffer), std::optional<std::size_t>(0));

  // The same entry with its CRC spoilt in both headers: all the bytes come, then the failure,
  // which stays until the entry is opened again and read over from its start.
  const std::size_t central = findSignatures(bytes, zip_testing::kCentralRecordSignature).at(0);
  const std::size_t local = findSignatures(bytes, zip_testing::kLocalHeaderSignature).at(0);
  // The CRC-32 sits at offset 16 of the central record and 14 of the local header. Flipping the
  // same bit in both keeps the headers agreeing, so describe and openEntry succeed and only the
  // check at the end of the data fails.
  put32(bytes, central + 16, get32(bytes, central + 16) ^ 1);
  put32(bytes, local + 14, get32(bytes, local + 14) ^ 1);
  MemoryZipSource spoilt(bytes);
  ASSERT_TRUE(reader.open(spoilt));
  ASSERT_EQ(reader.describe(0, info), EntryStatus::kDescribed);
  // The second attempt shows that openEntry clears the failure: the same bytes come again, then
  // the same failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(reader.openEntry());
    std::size_t total = 0;
    std::optional<std::size_t> got;
    while ((got = reader.read(buffer, sizeof buffer)).value_or(0) > 0) total += *got;
    EXPECT_FALSE(got.has_value());
    // The read that would hand out the last bytes reports the failure instead, so only the full
    // buffers before it count: with 15 bytes of text, (15 - 1) / 7 * 7 = 14.
    EXPECT_EQ(total, (text.size() - 1) / sizeof buffer * sizeof buffer);
    EXPECT_FALSE(reader.read(buffer, sizeof buffer).has_value());
  }
}

TEST_F(ZipReaderTest, UnixModesAndFoldersFromZipBecomeAttributes) {
  writeFiles(scratch.path(), {{"tree/writable.txt", "w"}, {"tree/locked.txt", "r"}});
  // Owner, group and others may only read, so the owner-write bit is clear in the mode zip stores.
  std::filesystem::permissions(scratch / "tree/locked.txt",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  // -r adds the folder itself as a tree/ entry beside its files.
  const std::vector<EntryResult> entries = readArchive(zip("-r made.zip tree"));
  std::map<std::string, std::uint32_t> attributes;
  for (const EntryResult& entry : entries) attributes[entry.info.name] = entry.info.attributes;
  const std::map<std::string, std::uint32_t> expected = {
      {"tree/", kAttributeNormal | kAttributeDirectory},
      {"tree/writable.txt", kAttributeNormal},
      {"tree/locked.txt", kAttributeNormal | kAttributeReadOnly},
  };
  EXPECT_EQ(attributes, expected);
}

TEST_F(ZipReaderTest, TimesComeFromTheExtendedTimestampOrFromDos) {
  writeFiles(scratch.path(), {{"stamped.txt", "x"}});
  runShell(
      "touch -m -d '2001-02-03 04:05:06 UTC' stamped.txt && "
      "touch -a -d '2011-02-03 04:05:06 UTC' stamped.txt",
      scratch.path());
  // Info-ZIP keeps the modification and access times in the local header's field and only the
  // modification time in the central directory's.
  std::string bytes = zip("stamped.zip stamped.txt", "stamped.zip");
  // The fields are access, creation and write: access gets the 2011 time, and creation, absent
  // from Info-ZIP's field here, takes the modification time like write.
  const EntryTimes expected{fileTimeFromUnix(1296705906), fileTimeFromUnix(981173106),
                            fileTimeFromUnix(981173106), TimeBase::kUniversal};
  EXPECT_EQ(readArchive(bytes).at(0).info.times, expected);
  // Where the two copies disagree, the local header's wins. The central field follows the
  // record's name (11 bytes) and starts with its id, length and flags.
  const std::size_t central = findSignatures(bytes, zip_testing::kCentralRecordSignature).at(0);
  // 46 is the fixed length of a central record. Read little-endian, the value is the id 0x5455
  // followed by data length 5, which is room for one flags byte and one time.
  ASSERT_EQ(get32(bytes, central + 46 + 11), 0x00055455u);
  // 5 skips the 4-byte id and length and the flags byte, landing on the central copy's
  // modification time.
  put32(bytes, central + 46 + 11 + 5, 1234567890);
  EXPECT_EQ(readArchive(bytes).at(0).info.times, expected);
  // Without extra fields (-X) only the DOS time is left: local time, which is UTC for TZ=UTC.
  runShell("TZ=UTC zip -q -X plain.zip stamped.txt", scratch.path());
  const EntryResult plain = readArchive(readBinaryFile(scratch / "plain.zip")).at(0);
  // Under TZ=UTC zip's local DOS time equals the UTC time set by touch, and 06 is an even second,
  // so the 2-second DOS steps lose nothing.
  const std::uint64_t dos = fileTimeFromUnix(981173106);
  EXPECT_EQ(plain.info.times, (EntryTimes{dos, dos, dos, TimeBase::kLocal}));
}

TEST_F(ZipReaderTest, ExtendedTimestampFieldsAsGiven) {
  // Python's zipfile writes the same extra field in the local header and the central directory.
  const std::vector<EntryResult> entries = readArchive(python(R"(
import struct
def stamp(flags, *times):
    data = bytes([flags]) + b''.join(struct.pack('<i', t) for t in times)
    return struct.pack('<HH', 0x5455, len(data)) + data
other = struct.pack('<HH', 0x7875, 3) + b'abc'
add('all three', extra=stamp(7, 1000000000, 1100000000, 900000000))
add('modification only', extra=stamp(1, 1000000000))
add('access only', extra=stamp(2, 1100000000))
add('flags promise more', extra=stamp(7, 1000000000))
add('after another field', extra=other + stamp(5, 1000000000, 900000000))
add('negative time', extra=stamp(1, -1))
add('field runs past the end', extra=stamp(1, 1000000000)[:-2])
add('no field')
)"));
  // The DOS time the helper's entries carry, which the reader falls back to whenever it has no
  // usable extended field.
  const std::uint64_t dos = *fileTimeFromDos(0x2A43, 0x20A3);  // 2001-02-03 04:05:06
  const std::uint64_t billion = fileTimeFromUnix(1000000000);
  // The field holds its times in the order modification, access, creation, as flags bits 0, 1 and
  // 2 announce them. A field without a modification time is ignored, and any time missing from it
  // takes the modification time. A field cut short falls back to DOS.
  const std::pair<const char*, EntryTimes> expected[] = {
      {"all three",
       {fileTimeFromUnix(1100000000), fileTimeFromUnix(900000000), billion, TimeBase::kUniversal}},
      {"modification only", {billion, billion, billion, TimeBase::kUniversal}},
      {"access only", {dos, dos, dos, TimeBase::kLocal}},
      {"flags promise more", {billion, billion, billion, TimeBase::kUniversal}},
      {"after another field",
       {billion, fileTimeFromUnix(900000000), billion, TimeBase::kUniversal}},
      {"negative time",
       {fileTimeFromUnix(-1), fileTimeFromUnix(-1), fileTimeFromUnix(-1), TimeBase::kUniversal}},
      {"field runs past the end", {dos, dos, dos, TimeBase::kLocal}},
      {"no field", {dos, dos, dos, TimeBase::kLocal}},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].info.name, expected[i].first);
    EXPECT_EQ(entries[i].info.times, expected[i].second) << expected[i].first;
  }
}

TEST_F(ZipReaderTest, AnEntryWithAnImpossibleDosDateHasNoTimes) {
  std::string bytes = python("add('undated.txt', b'x')");
  // The DOS date is at offset 12 of the local header and 14 of the central record; changing both
  // keeps the headers agreeing, so only the time is lost.
  for (const std::size_t local : findSignatures(bytes, zip_testing::kLocalHeaderSignature)) {
    put16(bytes, local + 12, 0x2A40);  // day 0
  }
  for (const std::size_t central : findSignatures(bytes, zip_testing::kCentralRecordSignature)) {
    put16(bytes, central + 14, 0x2A40);
  }
  const std::vector<EntryResult> entries = readArchive(bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].outcome, Outcome::kRead);
  // An impossible date leaves the entry readable and only leaves its times unset.
  EXPECT_EQ(entries[0].info.times.base, TimeBase::kNone);
}

TEST_F(ZipReaderTest, FindsTheArchiveBehindAStub) {
  const std::string text = linesOfText(100);
  writeFiles(scratch.path(), {{"inside.txt", text}, {"stub.bin", noiseBytes(5000)}});
  // archive.zip is made alone, so its offsets count from its own first byte.
  zip("archive.zip inside.txt", "archive.zip");
  // Plain concatenation leaves the offsets counting from the archive's own start; zip -A turns
  // them into offsets from the start of the file.
  runShell(
      "cat stub.bin archive.zip > plain.zip && cp plain.zip adjusted.zip && zip -q -A adjusted.zip",
      scratch.path());
  const std::string plain = readBinaryFile(scratch / "plain.zip");
  const std::string adjusted = readBinaryFile(scratch / "adjusted.zip");
  const std::size_t plainEnd = findSignatures(plain, zip_testing::kEndRecordSignature).back();
  const std::size_t adjustedEnd = findSignatures(adjusted, zip_testing::kEndRecordSignature).back();
  // Offset 16 of the end record is the directory's offset; in the adjusted copy it must be 5000
  // larger, the length of the stub.
  ASSERT_EQ(get32(adjusted, adjustedEnd + 16), get32(plain, plainEnd + 16) + 5000)
      << "zip -A did not move the directory offset";
  // Both layouts must read alike, whether or not the offsets include the stub.
  for (const std::string* bytes : {&plain, &adjusted}) {
    const std::vector<EntryResult> entries = readArchive(*bytes);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, Outcome::kRead);
    EXPECT_EQ(entries[0].data, text);
    // Positions count from the start of the file, stub included.
    EXPECT_EQ(entries[0].info.localHeaderOffset, 5000u);
    // The data follows the 30-byte fixed local header, the name (its length at offset 26) and the
    // extra field (its length at offset 28).
    EXPECT_EQ(entries[0].info.dataOffset, 5000u + 30 + zip_testing::get16(*bytes, 5000 + 26) +
                                              zip_testing::get16(*bytes, 5000 + 28));
  }
}

TEST_F(ZipReaderTest, FindsTheEndRecordBehindTheLongestComment) {
  // The comment opens with a false end record: the signature and 18 bytes of 0xFF fill a record's
  // fixed 22 bytes. 65,513 more bytes bring the comment to 65,535, the most its 16-bit length
  // allows.
  const std::string comment = "PK\x05\x06" + std::string(18, '\xFF') + std::string(65513, 'c');
  writeBinaryFile(scratch / "comment.bin", comment);
  const std::string bytes = python(R"(
archive.comment = read('comment.bin')
add('commented.txt', b'data')
)");
  // The real end record starts exactly 22 + 65,535 bytes before the end, the farthest the backward
  // search reaches.
  ASSERT_EQ(bytes.size() - findSignatures(bytes, zip_testing::kEndRecordSignature).front(),
            22u + 65535u);
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  };
  const Case cases[] = {
      // The signature at the comment's start is no end record: its comment would not fit.
      {"comment of 65,535 bytes", bytes, true},
      {"one more byte after it", bytes + "x", false},
  };
  // With one more byte the real end record lies out of the search's reach, and the false one at
  // the comment's start is no end record, so open fails.
  for (const Case& c : cases) {
    MemoryZipSource source(c.bytes);
    ZipReader reader;
    EXPECT_EQ(reader.open(source), c.opens) << c.what;
    if (c.opens) {
      const std::vector<EntryResult> entries = readEntries(reader, 1);
      EXPECT_EQ(entries[0].data, "data") << c.what;
    }
  }
}

TEST_F(ZipReaderTest, RefusesArchivesSplitIntoVolumes) {
  writeFiles(scratch.path(), {{"large.bin", noiseBytes(200000)}});
  // -s 64k splits the archive into 64 KiB volumes; the assertion confirms that a second volume was
  // written.
  runShell("zip -q -s 64k split.zip large.bin", scratch.path());
  ASSERT_TRUE(std::filesystem::exists(scratch / "split.z01"));
  const std::string bytes = readBinaryFile(scratch / "split.zip");
  MemoryZipSource source(bytes);
  ZipReader reader;
  EXPECT_FALSE(reader.open(source));
}

TEST_F(ZipReaderTest, RefusesAnythingShorterThanAWholeArchive) {
  writeFiles(scratch.path(), {{"second.txt", linesOfText(50)}});
  const std::string bytes = python(R"(
add('first.txt', b'first', method=ZIP_STORED)
add('second.txt', read('second.txt'))
)");
  // Every length from empty up to one byte short of the whole must fail to open.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    MemoryZipSource source(std::string_view(bytes).substr(0, length));
    ZipReader reader;
    EXPECT_FALSE(reader.open(source)) << "cut to " << length << " bytes";
  }
}

// An archive of three entries (stored, deflated, deflated) and where its structures lie, for
// spoiling one field at a time.
class ZipDamageTest : public ZipReaderTest {
 protected:
  // first.txt is stored, so its data is its raw bytes; the other two are deflated.
  void SetUp() override {
    files = {{"first.txt", std::string(300, 's')},
             {"second.txt", linesOfText(400)},
             {"third.txt", "third\n"}};
    writeFiles(scratch.path(), files);
    bytes = python(R"(
add('first.txt', read('first.txt'), method=ZIP_STORED)
add('second.txt', read('second.txt'))
add('third.txt', read('third.txt'))
)");
    // Signatures are searched across all the bytes; the counts checked below confirm none turned
    // up by chance inside a name or data.
    locals = findSignatures(bytes, zip_testing::kLocalHeaderSignature);
    centrals = findSignatures(bytes, zip_testing::kCentralRecordSignature);
    const std::vector<std::size_t> ends = findSignatures(bytes, zip_testing::kEndRecordSignature);
    ASSERT_EQ(locals.size(), 3u);
    ASSERT_EQ(centrals.size(), 3u);
    ASSERT_EQ(ends.size(), 1u);
    end = ends[0];
  }

  // Sets a 32-bit field of both headers of `entry`, or a 16-bit one.
  void both32(int entry, std::size_t localField, std::size_t centralField, std::uint32_t value) {
    put32(bytes, locals[entry] + localField, value);
    put32(bytes, centrals[entry] + centralField, value);
  }
  void both16(int entry, std::size_t localField, std::size_t centralField, std::uint16_t value) {
    put16(bytes, locals[entry] + localField, value);
    put16(bytes, centrals[entry] + centralField, value);
  }

  std::vector<std::pair<std::string, std::string>> files;
  std::string bytes;
  std::vector<std::size_t> locals;
  std::vector<std::size_t> centrals;
  std::size_t end = 0;
};

TEST_F(ZipDamageTest, ADamagedEntryFailsAloneWhileTheDirectoryHolds) {
  const std::string original = bytes;
  using Spoil = std::function<void()>;
  // A central record holds the CRC-32 at offset 16, the compressed size at 20 and the uncompressed
  // size at 24; offset 16 of the end record holds the directory's offset.
  const std::uint32_t crc = get32(bytes, centrals[1] + 16);
  const std::uint32_t packed = get32(bytes, centrals[1] + 20);
  const std::uint32_t size = get32(bytes, centrals[1] + 24);
  const std::uint32_t directory = get32(bytes, end + 16);
  const std::uint32_t fileSize = static_cast<std::uint32_t>(bytes.size());
  struct Case {
    const char* what;
    Spoil spoil;
    // A field spoilt in only one header makes the two disagree, so describe calls the entry
    // damaged; the same spoil in both headers passes describe and fails later. A broken central
    // record ends the walk, so the third entry ends too.
    Outcome second;                  // what becomes of the second entry
    Outcome third = Outcome::kRead;  // and of the third
  };
  // Local header fields: 6 flags, 8 method, 14 CRC, 18 and 22 sizes, 26 name length, 30 name.
  // Central record fields: 8 flags, 10 method, 28 name length, 32 comment length, 34 first volume,
  // 42 local header offset. The flipped deflated byte lies 30 + 10 (the length of second.txt) plus
  // half the compressed size past the local header.
  const Case cases[] = {
      {"central CRC", [&] { put32(bytes, centrals[1] + 16, crc ^ 0x80); }, Outcome::kDamaged},
      {"local CRC", [&] { put32(bytes, locals[1] + 14, crc ^ 0x80); }, Outcome::kDamaged},
      {"both CRCs", [&] { both32(1, 14, 16, crc ^ 0x80); }, Outcome::kReadFailed},
      {"stated size one too large", [&] { both32(1, 22, 24, size + 1); }, Outcome::kReadFailed},
      {"stated size one too small", [&] { both32(1, 22, 24, size - 1); }, Outcome::kReadFailed},
      {"stated size zero", [&] { both32(1, 22, 24, 0); }, Outcome::kReadFailed},
      {"stated size 4 GiB", [&] { both32(1, 22, 24, 0xFFFFFFFF); }, Outcome::kReadFailed},
      {"compressed size cut short", [&] { both32(1, 18, 20, packed - 10); }, Outcome::kReadFailed},
      {"compressed size past the directory", [&] { both32(1, 18, 20, packed + 1000); },
       Outcome::kDamaged},
      {"compressed size 4 GiB", [&] { both32(1, 18, 20, 0xFFFFFFFF); }, Outcome::kDamaged},
      {"deflated byte flipped", [&] { bytes[locals[1] + 30 + 10 + packed / 2] ^= 0x10; },
       Outcome::kReadFailed},
      {"local header offset past the end", [&] { put32(bytes, centrals[1] + 42, fileSize); },
       Outcome::kDamaged},
      {"local header offset far past the end", [&] { put32(bytes, centrals[1] + 42, 0xFFFFFFF0); },
       Outcome::kDamaged},
      {"local header offset at the directory", [&] { put32(bytes, centrals[1] + 42, directory); },
       Outcome::kDamaged},
      {"local header offset at another entry's data",
       [&] { put32(bytes, centrals[1] + 42, static_cast<std::uint32_t>(locals[0] + 40)); },
       Outcome::kDamaged},
      {"local signature", [&] { bytes[locals[1]] = 'Q'; }, Outcome::kDamaged},
      {"local name", [&] { bytes[locals[1] + 30] = 'S'; }, Outcome::kDamaged},
      {"local name length", [&] { put16(bytes, locals[1] + 26, 11); }, Outcome::kDamaged},
      {"local method", [&] { put16(bytes, locals[1] + 8, 0); }, Outcome::kDamaged},
      {"local encryption flag", [&] { bytes[locals[1] + 6] ^= 1; }, Outcome::kDamaged},
      {"first volume not 0", [&] { put16(bytes, centrals[1] + 34, 1); }, Outcome::kDamaged},
      {"bzip2 method", [&] { both16(1, 8, 10, 12); }, Outcome::kNotOpened},
      {"unknown method", [&] { both16(1, 8, 10, 99); }, Outcome::kNotOpened},
      {"encrypted", [&] { both16(1, 6, 8, 1); }, Outcome::kNotOpened},
      {"strongly encrypted", [&] { both16(1, 6, 8, 0x41); }, Outcome::kNotOpened},
      {"deflated read as stored", [&] { both16(1, 8, 10, 0); }, Outcome::kNotOpened},
      {"central signature", [&] { bytes[centrals[1]] = 'Q'; }, Outcome::kEnd, Outcome::kEnd},
      {"central name length past the directory", [&] { put16(bytes, centrals[1] + 28, 200); },
       Outcome::kEnd, Outcome::kEnd},
      {"central comment length past the directory", [&] { put16(bytes, centrals[1] + 32, 1000); },
       Outcome::kEnd, Outcome::kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the unspoilt bytes, and the first entry must read whole every time.
    bytes = original;
    c.spoil();
    const std::vector<EntryResult> entries = readArchive(bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].outcome, Outcome::kRead);
    EXPECT_EQ(entries[0].data, files[0].second);
    EXPECT_EQ(entries[1].outcome, c.second);
    EXPECT_EQ(entries[2].outcome, c.third);
    if (c.third == Outcome::kRead) {
      EXPECT_EQ(entries[2].data, files[2].second);
    }
  }
}

TEST_F(ZipDamageTest, AStoredEntryMustHaveEqualSizes) {
  const std::uint32_t size = get32(bytes, centrals[0] + 24);
  // The compressed size is one below the uncompressed size in both headers, so describe passes and
  // openEntry refuses the stored entry.
  both32(0, 18, 20, size - 1);
  const std::vector<EntryResult> entries = readArchive(bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].outcome, Outcome::kNotOpened);
  // The refusal touches only that entry; the next one still reads.
  EXPECT_EQ(entries[1].outcome, Outcome::kRead);
}

TEST_F(ZipDamageTest, ALyingEndRecordIsRefusedOrLeadsNowhere) {
  const std::string original = bytes;
  const std::uint32_t directory = get32(bytes, end + 16);
  const std::uint32_t directorySize = get32(bytes, end + 12);
  struct Case {
    const char* what;
    std::size_t field;
    std::uint32_t value;
    bool width32;
    bool opens;
    std::vector<Outcome> entries;  // when it opens
  };
  // End record fields: 4 this volume, 6 the directory's volume, 8 entries on this volume, 10
  // entries in all, 12 directory size, 16 directory offset.
  const Case cases[] = {
      {"this volume 1", 4, 1, false, false, {}},
      {"directory's volume 1", 6, 1, false, false, {}},
      {"fewer entries on this volume", 8, 2, false, false, {}},
      {"directory offset past the end", 16, directory + 1000, true, false, {}},
      {"directory offset 4 GiB", 16, 0xFFFFFFFF, true, false, {}},
      {"directory size past the end", 12, directorySize + 1000, true, false, {}},
      {"directory size 4 GiB", 12, 0xFFFFFFFF, true, false, {}},
      // The directory is where the end record says; the bytes in front count as a stub, and
      // the entries' offsets no longer meet their local headers.
      {"directory offset one short",
       16,
       directory - 1,
       true,
       true,
       {Outcome::kDamaged, Outcome::kDamaged, Outcome::kDamaged}},
      {"directory offset zero",
       16,
       0,
       true,
       true,
       {Outcome::kDamaged, Outcome::kDamaged, Outcome::kDamaged}},
      // Now the directory seems to start a byte later than it does.
      {"directory size one short",
       12,
       directorySize - 1,
       true,
       true,
       {Outcome::kEnd, Outcome::kEnd, Outcome::kEnd}},
      {"no entries in all, three on this volume", 10, 0, false, false, {}},
      {"four entries in all, three on this volume", 10, 4, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes = original;
    if (c.width32) {
      put32(bytes, end + c.field, c.value);
    } else {
      put16(bytes, end + c.field, static_cast<std::uint16_t>(c.value));
    }
    MemoryZipSource source(bytes);
    ZipReader reader;
    ASSERT_EQ(reader.open(source), c.opens);
    if (!c.opens) continue;
    std::vector<Outcome> outcomes;
    for (const EntryResult& entry : readEntries(reader, 3)) outcomes.push_back(entry.outcome);
    EXPECT_EQ(outcomes, c.entries);
  }
}

TEST_F(ZipDamageTest, AnEndRecordCountingMoreEntriesThanItsDirectoryHoldsEndsThere) {
  // Both counts are set to 5 so they agree and open succeeds, while the directory holds only three
  // records.
  put16(bytes, end + 8, 5);
  put16(bytes, end + 10, 5);
  MemoryZipSource source(bytes);
  ZipReader reader;
  ASSERT_TRUE(reader.open(source));
  EXPECT_EQ(reader.entryCount(), 5u);
  std::vector<Outcome> outcomes;
  for (const EntryResult& entry : readEntries(reader, 5)) outcomes.push_back(entry.outcome);
  // No fourth record follows the third, so indexes 3 and 4 report the end of the directory.
  EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::kRead, Outcome::kRead, Outcome::kRead,
                                            Outcome::kEnd, Outcome::kEnd}));
}

TEST_F(ZipReaderTest, RefusesWhatZipEncryptsOrCompressesWithBzip2) {
  writeFiles(scratch.path(), {{"secret.txt", linesOfText(20)}});
  // -P encrypts with a password and -Z bzip2 changes the method; both entries are described, and
  // openEntry refuses them.
  for (const char* options : {"-P password", "-Z bzip2"}) {
    SCOPED_TRACE(options);
    std::filesystem::remove(scratch / "made.zip");
    const std::vector<EntryResult> entries =
        readArchive(zip(std::string(options) + " made.zip secret.txt"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, Outcome::kNotOpened);
  }
}

TEST_F(ZipReaderTest, DescribesNamesUpTo259Bytes) {
  // 259 bytes is kMaxEntryName. The 260-byte name makes only its own entry damaged, and the entry
  // after it still reads.
  const std::vector<EntryResult> entries = readArchive(python(R"(
add('n' * 259, b'longest')
add('n' * 260, b'too long')
add('after.txt', b'after')
)"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].outcome, Outcome::kRead);
  EXPECT_EQ(entries[0].info.name, std::string(259, 'n'));
  EXPECT_EQ(entries[1].outcome, Outcome::kDamaged);
  EXPECT_EQ(entries[2].outcome, Outcome::kRead);
  EXPECT_EQ(entries[2].data, "after");
}

}  // namespace
}  // namespace qfu
