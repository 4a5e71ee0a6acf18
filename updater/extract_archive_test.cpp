/*
 * Checks the zip unpacking against an in-memory target that keeps every path it is asked about and
 * any fault it notices. Archives come from memory, made by the zip tool or by a Python script
 * calling add(), and are often patched afterwards at fixed header offsets. The path tests call
 * entryTargetPath directly. The ExtractArchiveTest fixture wraps ExtractArchive and reads back the
 * target's files and folders relative to kFolder. Later tests damage one entry, play each archive
 * kind against one archive, push the entry-count, declared-size, shared-bytes and ratio limits to
 * their edges, and end with thousands of randomly mutated archives.
 */
#include "updater/extract_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "updater/zip_test_support.h"

namespace qfu {
namespace {

using zip_testing::assembleArchive;
using zip_testing::FakeFile;
using zip_testing::findSignatures;
using zip_testing::get16;
using zip_testing::get32;
using zip_testing::linesOfText;
using zip_testing::listEntryHeaders;
using zip_testing::makeArchiveWithPython;
using zip_testing::MemoryExtractTarget;
using zip_testing::put32;
using zip_testing::readBinaryFile;
using zip_testing::runShell;
using zip_testing::ScratchFolder;
using zip_testing::writeFiles;

// Every test unpacks into this folder; its trailing backslash lets the helpers cut it off by
// length and get names such as "sub\\file.txt".
const std::wstring kFolder = L"C:\\Package\\";

TEST(ExtractTargetPaths, KeepEveryNameInsideTheFolder) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;  // below kFolder; null when the entry is skipped
  };
  // Accepted names come back as kFolder plus the name, with "/" turned into "\" and a final "/"
  // dropped. The rejected ones cover each rule: a part made only of dots or dots and spaces ("..",
  // ".", "...", ". ."), "\" or ":" anywhere, a leading "/", an empty part and the empty name. Dots
  // next to other characters, as in "..a" or "a..b", are accepted.
  const Case cases[] = {
      {L"file.txt", L"file.txt"},
      {L"sub/file.txt", L"sub\\file.txt"},
      {L"sub/", L"sub"},
      {L"sub/deeper/", L"sub\\deeper"},
      {L".hidden", L".hidden"},
      {L"a..b", L"a..b"},
      {L"..a/b..", L"..a\\b.."},
      {L"with spaces.txt", L"with spaces.txt"},
      {L"caf\u00E9.txt", L"caf\u00E9.txt"},
      {L"", nullptr},
      {L"/", nullptr},
      {L"//", nullptr},
      {L"..", nullptr},
      {L"../", nullptr},
      {L"../escape.txt", nullptr},
      {L"sub/../../escape.txt", nullptr},
      {L"sub/..", nullptr},
      {L"./file.txt", nullptr},
      {L"sub/./file.txt", nullptr},
      {L"...", nullptr},
      {L"sub/. ./file.txt", nullptr},
      {L"/absolute.txt", nullptr},
      {L"\\rooted.txt", nullptr},
      {L"sub\\file.txt", nullptr},
      {L"sub\\..\\..\\escape.txt", nullptr},
      {L"C:file.txt", nullptr},
      {L"C:/file.txt", nullptr},
      {L"C:\\file.txt", nullptr},
      {L"file.txt:stream", nullptr},
      {L"a//b.txt", nullptr},
      {L"sub//", nullptr},
      {L"\\\\server\\share\\file.txt", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> path = entryTargetPath(kFolder, c.name);
    // A null path in the table becomes nullopt; otherwise the expected result is kFolder plus the
    // relative path.
    const std::optional<std::wstring> expected =
        c.path == nullptr ? std::nullopt : std::optional<std::wstring>(kFolder + c.path);
    // The narrowed name shows which case failed.
    EXPECT_EQ(path, expected) << zip_testing::narrow(c.name);
  }
  // The zero needs the explicit length 7, since a wide literal passed as a pointer would end at
  // the zero and test only "a".
  const std::wstring withZero(L"a\0b.txt", 7);
  EXPECT_EQ(entryTargetPath(kFolder, withZero), std::nullopt);
}

class ExtractArchiveTest : public ::testing::Test {
 protected:
  // Unpacks `bytes`, an archive of `kind`, into kFolder of the target; nothing may happen
  // outside it.
  ExtractReport extract(const std::string& bytes, ArchiveKind kind = ArchiveKind::kManual) {
    MemoryZipSource source(bytes);
    ExtractReport report = ExtractArchive(source, kFolder, kind, target, LatinOneNames());
    // faults() must be the empty string, so any fault the target recorded fails the test that
    // called extract.
    EXPECT_EQ(target.faults(), "");
    return report;
  }
  std::string python(const std::string& body) {
    // The body is a Python script calling add(); the archive it makes in the scratch folder comes
    // back as bytes.
    return makeArchiveWithPython(scratch.path(), body);
  }

  // The files of a target below kFolder with their contents.
  static std::map<std::wstring, std::string> contentsOf(const MemoryExtractTarget& of) {
    std::map<std::wstring, std::string> result;
    // Assumes every file lies below kFolder: the first kFolder.size() characters are cut off.
    for (const auto& [path, file] : of.files) result[path.substr(kFolder.size())] = file.bytes;
    return result;
  }
  static std::set<std::wstring> foldersOf(const MemoryExtractTarget& of) {
    std::set<std::wstring> result;
    for (const std::wstring& folder : of.folders) {
      // The package folder itself is kept as kFolder minus its backslash (see the damaged-entry
      // test). It is one character short, so this check leaves it out and only folders below it
      // remain.
      if (folder.size() >= kFolder.size()) result.insert(folder.substr(kFolder.size()));
    }
    return result;
  }
  std::map<std::wstring, std::string> contents() const { return contentsOf(target); }
  std::set<std::wstring> folders() const { return foldersOf(target); }

  // Extracts `bytes` as `kind` over a folder that holds a file already, and expects the archive
  // refused with `refusal` and the target not touched at all.
  static void expectRefused(const std::string& bytes, ArchiveKind kind,
                            const std::wstring& refusal) {
    // The test uses a target of its own, so the fixture's target plays no part and leftovers from
    // elsewhere cannot hide a write.
    MemoryExtractTarget fresh(kFolder);
    // A file already there proves that a refused archive neither removes nor replaces anything.
    fresh.addFile(kFolder + L"page.html", "old", kAttributeNormal);
    MemoryZipSource source(bytes);
    const ExtractReport report = ExtractArchive(source, kFolder, kind, fresh, LatinOneNames());
    EXPECT_FALSE(report.unpacked);
    EXPECT_EQ(report.refusal, refusal);
    EXPECT_EQ(report.written, std::vector<std::wstring>{});
    EXPECT_EQ(report.skipped, std::vector<SkippedEntry>{});
    // An empty paths list, together with page.html still holding "old", shows the target was not
    // touched at all, not even to create a folder.
    EXPECT_EQ(fresh.paths, std::vector<std::wstring>{});
    EXPECT_EQ(contentsOf(fresh), (std::map<std::wstring, std::string>{{L"page.html", "old"}}));
  }

  // Sets the uncompressed size that entry `index`'s central record and local header declare.
  static void declareSize(std::string& bytes, std::size_t index, std::uint32_t size) {
    // at() ends the test with an exception when the archive has no entry `index`.
    const zip_testing::EntryHeaders headers = listEntryHeaders(bytes).at(index);
    // In the zip format the uncompressed size lies 24 bytes into a central record and 22 bytes
    // into a local header. Both are patched, so the two headers agree and only the real data
    // differs from what they declare.
    put32(bytes, headers.central + 24, size);
    put32(bytes, headers.local + 22, size);
  }

  ScratchFolder scratch;
  MemoryExtractTarget target{kFolder};
};

TEST_F(ExtractArchiveTest, UnpacksATreeMadeByZip) {
  const std::string inner = linesOfText(2000);
  writeFiles(scratch.path(), {{"top.txt", "top\n"},
                              {"locked.txt", "locked\n"},
                              {"sub/inner.txt", inner},
                              {"sub/deeper/empty.txt", ""}});
  // chmod 444 makes locked.txt read-only, which must come out as the read-only attribute. touch
  // gives every file and folder one stamp, so the times can be compared exactly.
  runShell(
      "chmod 444 locked.txt && "
      "find . -exec touch -d '2001-02-03 04:05:06 UTC' {} + && "
      "zip -q -r made.zip top.txt locked.txt sub",
      scratch.path());
  extract(readBinaryFile(scratch / "made.zip"));

  // The Unix seconds that touch set, converted by fileTimeFromUnix. All three times must equal it,
  // with a universal time base.
  const std::uint64_t stamp = fileTimeFromUnix(981173106);
  const EntryTimes times{stamp, stamp, stamp, TimeBase::kUniversal};
  const std::map<std::wstring, std::pair<std::string, std::uint32_t>> expected = {
      {L"top.txt", {"top\n", kAttributeNormal}},
      {L"locked.txt", {"locked\n", kAttributeNormal | kAttributeReadOnly}},
      {L"sub\\inner.txt", {inner, kAttributeNormal}},
      {L"sub\\deeper\\empty.txt", {"", kAttributeNormal}},
  };
  // Comparing the count first makes sure no extra file, such as a left-over temporary file, got
  // in.
  EXPECT_EQ(target.files.size(), expected.size());
  for (const auto& [name, file] : expected) {
    SCOPED_TRACE(zip_testing::narrow(name));
    const auto found = target.files.find(kFolder + name);
    ASSERT_NE(found, target.files.end());
    EXPECT_EQ(found->second.bytes, file.first);
    EXPECT_EQ(found->second.attributes, file.second);
    EXPECT_EQ(found->second.times, times);
  }
  EXPECT_EQ(folders(), (std::set<std::wstring>{L"sub", L"sub\\deeper"}));
}

TEST_F(ExtractArchiveTest, ReplacesFilesOfTheSameNameEvenReadOnlyOnes) {
  // plain.txt and locked.txt are in the archive and must be replaced, and the read-only attribute
  // on locked.txt must not stop that. stays.txt is not in the archive and must keep its content
  // and its read-only and hidden attributes.
  target.addFile(kFolder + L"plain.txt", "old plain", kAttributeNormal);
  target.addFile(kFolder + L"locked.txt", "old locked", kAttributeReadOnly);
  target.addFile(kFolder + L"stays.txt", "untouched", kAttributeReadOnly | kAttributeHidden);
  // mode=0o100444 is a Unix regular file that no one may write; it is expected to come out as
  // kAttributeNormal plus kAttributeReadOnly.
  extract(python(R"(
add('plain.txt', b'new plain')
add('locked.txt', b'new locked', mode=0o100444)
)"));
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"plain.txt", "new plain"},
                                                             {L"locked.txt", "new locked"},
                                                             {L"stays.txt", "untouched"}}));
  EXPECT_EQ(target.files[kFolder + L"plain.txt"].attributes, kAttributeNormal);
  EXPECT_EQ(target.files[kFolder + L"locked.txt"].attributes,
            kAttributeNormal | kAttributeReadOnly);
  EXPECT_EQ(target.files[kFolder + L"stays.txt"].attributes, kAttributeReadOnly | kAttributeHidden);
}

TEST_F(ExtractArchiveTest, MakesFoldersNamedOrImpliedByTheEntries) {
  // Each way a folder can arise: a name ending in "/"; the 0x10 directory attribute on a name
  // without a slash, whose Unix mode in the high 16 bits carries no file type; and the parents
  // implied by a file's path.
  extract(python(R"(
add('named/', mode=0o40755)
add('flagged', attr=0x10 | (0o600 << 16))
add('flagged/inside.txt', b'inside')
add('implied/deeper/file.txt', b'deep')
)"));
  EXPECT_EQ(folders(),
            (std::set<std::wstring>{L"named", L"flagged", L"implied", L"implied\\deeper"}));
  EXPECT_EQ(contents(),
            (std::map<std::wstring, std::string>{{L"flagged\\inside.txt", "inside"},
                                                 {L"implied\\deeper\\file.txt", "deep"}}));
}

TEST_F(ExtractArchiveTest, SkipsEntriesThatCannotTakeTheirPlace) {
  // A file where a folder is and a folder where a file is: neither replaces the other.
  extract(python(R"(
add('taken/', mode=0o40755)
add('taken', b'file over a folder')
add('file.txt', b'a file')
add('file.txt/', mode=0o40755)
add('file.txt/inner.txt', b'below a file')
add('after.txt', b'after')
)"));
  // "taken/" comes first, so the later file of that name is skipped. file.txt comes first, so the
  // folder over it and the file below it are both skipped. after.txt shows that the walk goes on.
  EXPECT_EQ(folders(), std::set<std::wstring>{L"taken"});
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"file.txt", "a file"},
                                                             {L"after.txt", "after"}}));
}

TEST_F(ExtractArchiveTest, SkipsNamesThatWouldLandOutsideTheFolder) {
  // Each name breaks one rule of entryTargetPath, the empty name and ".." among them; only
  // safe.txt may be written.
  extract(python(R"(
for name in ['../escape.txt', '../../escape.txt', 'sub/../../escape.txt', '/absolute.txt',
             '\\rooted.txt', 'C:drive.txt', 'C:/drive.txt', 'sub\\back.txt',
             'sub\\..\\..\\escape.txt', 'a//b.txt', './dot.txt', 'file.txt:stream', '..', '...',
             '']:
    add(name, b'must not be written')
add('safe.txt', b'safe')
)"));
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"safe.txt", "safe"}}));
  EXPECT_EQ(folders(), std::set<std::wstring>{});
  // Beyond the contents, no path the target was asked about may contain "..", whatever was done
  // with it.
  for (const std::wstring& path : target.paths) {
    EXPECT_EQ(path.find(L".."), std::wstring::npos) << zip_testing::narrow(path);
  }
}

// A decoder standing in for a double-byte ANSI code page: the pair 0x83 0x5C is one character
// (as in Shift JIS), although its second byte is a backslash on its own.
class DoubleByteNames final : public EntryNameDecoder {
 public:
  std::wstring decode(std::string_view bytes) const override {
    std::wstring name;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      // The backslash byte is swallowed into the pair, so no "\" reaches entryTargetPath. A lone
      // 0x5C byte still becomes "\".
      if (bytes[at] == '\x83' && at + 1 < bytes.size() && bytes[at + 1] == '\x5C') {
        name += L'\u30BD';
        ++at;
      } else {
        // The cast goes through unsigned char, so bytes from 0x80 up become code points 0x80 to
        // 0xFF rather than negative values.
        name += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]));
      }
    }
    return name;
  }
};

TEST_F(ExtractArchiveTest, DecodesNamesBeforeCheckingThem) {
  // The placeholders are ASCII, so zipfile stores them unchanged. Each is later swapped for raw
  // bytes of the same length, which keeps every header offset and name-length field right.
  std::string bytes = python(R"(
add('cafX.txt', b'latin')
add('YZ.txt', b'double byte')
)");
  // zipfile writes names as ASCII or UTF-8; put the raw bytes in afterwards.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"cafX.txt", "caf\xE9.txt"},
                                 {"YZ.txt", "\x83\x5C.txt"}}) {
    // Each name appears in both the local header and the central record; the loop replaces every
    // occurrence, searching on from the last one.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
      bytes.replace(at, from.size(), to);
    }
  }
  extract(bytes);
  // With Latin-1 the second name holds a "\" byte and is skipped; only the first file is written.
  EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"caf\u00E9.txt", "latin"}}));

  MemoryExtractTarget other(kFolder);
  MemoryZipSource source(bytes);
  // With the same bytes under the double-byte decoder, 0x83 0x5C is one character and no backslash
  // remains, so both files are written.
  ExtractArchive(source, kFolder, ArchiveKind::kManual, other, DoubleByteNames());
  EXPECT_EQ(other.filePaths(),
            (std::vector<std::wstring>{kFolder + L"caf\u00E9.txt", kFolder + L"\u30BD.txt"}));
}

// An archive of two files and a folder; the tests damage the second file. A temporary file
// left behind would show: no later file entry takes it over.
class ExtractDamagedEntryTest : public ExtractArchiveTest {
 protected:
  // second.txt is deflated from 3000 lines, which gives the corruption 100 bytes into its data
  // something to land in.
  void SetUp() override {
    writeFiles(scratch.path(), {{"second.txt", linesOfText(3000)}});
    bytes = python(R"(
add('first.txt', b'first')
add('second.txt', read('second.txt'))
add('third/', mode=0o40755)
)");
    // There is one local header and one central record for each of the three entries; index 1 is
    // second.txt's.
    locals = findSignatures(bytes, zip_testing::kLocalHeaderSignature);
    centrals = findSignatures(bytes, zip_testing::kCentralRecordSignature);
    ASSERT_EQ(locals.size(), 3u);
    ASSERT_EQ(centrals.size(), 3u);
  }

  std::string bytes;
  std::vector<std::size_t> locals;
  std::vector<std::size_t> centrals;
};

TEST_F(ExtractDamagedEntryTest, AnEntryFailingItsCrcLeavesNothingAndReplacesNothing) {
  // The CRC lies 16 bytes into a central record and 14 into a local header. Both get the same
  // changed value (bit 24 flipped), so the headers agree and only the check of the unpacked data
  // fails.
  const std::uint32_t crc = get32(bytes, centrals[1] + 16);
  put32(bytes, centrals[1] + 16, crc ^ 0x01000000);
  put32(bytes, locals[1] + 14, crc ^ 0x01000000);
  struct Case {
    const char* what;
    std::optional<std::uint32_t> existing;  // attributes of a file second.txt already there
  };
  // Three starting states: no old file, an ordinary one and a read-only one. In each, an old
  // second.txt must keep its content and its attributes.
  for (const Case& c : {Case{"no file there", std::nullopt}, Case{"a file", kAttributeNormal},
                        Case{"a read-only file", kAttributeReadOnly}}) {
    SCOPED_TRACE(c.what);
    target.files.clear();
    if (c.existing) target.addFile(kFolder + L"second.txt", "old", *c.existing);
    extract(bytes);
    std::map<std::wstring, std::string> expected = {{L"first.txt", "first"}};
    if (c.existing) {
      expected[L"second.txt"] = "old";
      EXPECT_EQ(target.files[kFolder + L"second.txt"].attributes, *c.existing);
    }
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(folders(), std::set<std::wstring>{L"third"});
  }
}

TEST_F(ExtractDamagedEntryTest, AFailedWriteLeavesNothingAndReplacesNothing) {
  target.addFile(kFolder + L"second.txt", "old", kAttributeNormal);
  // spaceLeft gives the target too little room for second.txt's data, so its write fails. The old
  // second.txt must survive, while first.txt and third are still made.
  target.spaceLeft = 20000;
  extract(bytes);
  EXPECT_EQ(contents(),
            (std::map<std::wstring, std::string>{{L"first.txt", "first"}, {L"second.txt", "old"}}));
  EXPECT_EQ(folders(), std::set<std::wstring>{L"third"});
}

TEST_F(ExtractDamagedEntryTest, ExtractionGoesOnWhileTheDirectoryCanBeRead) {
  struct Case {
    const char* what;
    std::size_t at;  // the byte spoilt
    std::set<std::wstring> folders;
    std::vector<SkippedEntry> skipped;
  };
  // Local header: spoiling second.txt's header makes it reported by its index "#1". Deflated data:
  // the 30-byte fixed header plus the 10-byte name "second.txt" reach the data, and 100 more land
  // inside it. Central record: spoiling the second record stops the walk there, so third/ is never
  // reached.
  const Case cases[] = {
      {"local header", locals[1], {L"third"}, {{L"#1", L"damaged"}}},
      {"deflated data",
       locals[1] + 30 + 10 + 100,
       {L"third"},
       {{L"second.txt", L"damaged or cannot be written"}}},
      {"central record",
       centrals[1],
       {},
       {{L"#1", L"the central directory cannot be read from here"}}},
  };
  // Each case spoils a fresh copy of the undamaged bytes.
  const std::string original = bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target.files.clear();
    // Resets folders to the package folder alone, stored without its trailing backslash, so
    // folders made by the previous case do not count.
    target.folders = {kFolder.substr(0, kFolder.size() - 1)};
    bytes = original;
    // XOR with 0x55 changes four bits, so the byte always differs from the original.
    bytes[c.at] ^= 0x55;
    const ExtractReport report = extract(bytes);
    // In every case the archive still counts as unpacked: damage to one entry goes into skipped,
    // not into a refusal.
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.written, std::vector<std::wstring>{L"first.txt"});
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(contents(), (std::map<std::wstring, std::string>{{L"first.txt", "first"}}));
    EXPECT_EQ(folders(), c.folders);
  }
}

TEST_F(ExtractArchiveTest, LeavesEverythingAloneWhenTheArchiveDoesNotOpen) {
  // Random bytes with no zip structure: the archive is refused and no path at all is touched.
  const ExtractReport report = extract(zip_testing::noiseBytes(5000));
  EXPECT_FALSE(report.unpacked);
  EXPECT_EQ(report.refusal, L"not a readable zip archive");
  EXPECT_EQ(target.paths, std::vector<std::wstring>{});
}

// One archive with something for each kind and much that no kind may write, taken as each kind.
TEST_F(ExtractArchiveTest, EachKindWritesOnlyItsOwnEntries) {
  const std::string bytes = python(R"(
add('lib/', mode=0o40755)
add('lib/common.j', b'common')
add('index.html', b'<p>index</p>')
add('docs/page.html', b'page')
add('setup.exe', b'MZ setup')
add('installation.ini', b'site=http://elsewhere/')
add('QFupdate.exe.local/comctl32.dll', b'MZ planted')
add('Quillforge.exe', b'MZ translator')
add('sub/Quillforge.exe', b'MZ other')
add('QUILLFORGE.EXE', attr=0x10)
add('con.txt', b'device')
)");
  const std::wstring outside = L"outside lib/";
  const std::wstring inLibrary = L"inside the library folder";
  const std::wstring package = L"named like a file of the package";
  const std::wstring active = L"a program or settings file";
  const std::wstring notTranslator = L"not Quillforge.exe";
  const std::wstring device = L"a Windows device name";
  struct Case {
    ArchiveKind kind;
    const char* what;
    std::map<std::wstring, std::string> files;  // below kFolder
    std::set<std::wstring> folders;
    std::vector<std::wstring> written;
    std::vector<SkippedEntry> skipped;
  };
  // Each case checks written, skipped with its reason, and the files and folders left; con.txt is
  // skipped by every kind as a device name. For the translator, only a top-level Quillforge.exe
  // counts, and it is written as Quillforge.exe.new. QUILLFORGE.EXE carries the 0x10 directory
  // attribute, so it is skipped as a folder.
  const Case cases[] = {
      {ArchiveKind::kLibrary,
       "library",
       {{L"lib\\common.j", "common"}},
       {L"lib"},
       {L"lib/common.j"},
       {{L"index.html", outside},
        {L"docs/page.html", outside},
        {L"setup.exe", outside},
        {L"installation.ini", outside},
        {L"QFupdate.exe.local/comctl32.dll", outside},
        {L"Quillforge.exe", outside},
        {L"sub/Quillforge.exe", outside},
        {L"QUILLFORGE.EXE", outside},
        {L"con.txt", device}}},
      {ArchiveKind::kManual,
       "manual",
       {{L"index.html", "<p>index</p>"}, {L"docs\\page.html", "page"}},
       {L"docs"},
       {L"index.html", L"docs/page.html"},
       {{L"lib/", inLibrary},
        {L"lib/common.j", inLibrary},
        {L"setup.exe", active},
        {L"installation.ini", package},
        {L"QFupdate.exe.local/comctl32.dll", active},
        {L"Quillforge.exe", package},
        {L"sub/Quillforge.exe", package},
        {L"QUILLFORGE.EXE", package},
        {L"con.txt", device}}},
      {ArchiveKind::kTranslator,
       "translator",
       {{L"Quillforge.exe.new", "MZ translator"}},
       {},
       {L"Quillforge.exe.new"},
       {{L"lib/", notTranslator},
        {L"lib/common.j", notTranslator},
        {L"index.html", notTranslator},
        {L"docs/page.html", notTranslator},
        {L"setup.exe", notTranslator},
        {L"installation.ini", notTranslator},
        {L"QFupdate.exe.local/comctl32.dll", notTranslator},
        {L"sub/Quillforge.exe", notTranslator},
        {L"QUILLFORGE.EXE", L"a folder"},
        {L"con.txt", device}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryExtractTarget fresh(kFolder);
    MemoryZipSource source(bytes);
    const ExtractReport report = ExtractArchive(source, kFolder, c.kind, fresh, LatinOneNames());
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.refusal, L"");
    EXPECT_EQ(report.written, c.written);
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(contentsOf(fresh), c.files);
    EXPECT_EQ(foldersOf(fresh), c.folders);
    EXPECT_EQ(fresh.faults(), "");
  }
}

TEST_F(ExtractArchiveTest, AnArchiveOfTooManyEntriesIsRefusedWhole) {
  // At exactly 4096 entries the archive unpacks fully; one more refuses the whole archive before
  // anything is written.
  for (const std::uint32_t count : {kMaxArchiveEntries, kMaxArchiveEntries + 1}) {
    SCOPED_TRACE(count);
    // Empty stored entries keep the archive small and its sizes zero, so only the entry count can
    // reach a limit.
    const std::string bytes = python("for i in range(" + std::to_string(count) +
                                     "):\n    add('page%d.html' % i, b'', method=ZIP_STORED)\n");
    if (count > kMaxArchiveEntries) {
      expectRefused(bytes, ArchiveKind::kManual, L"more than 4096 entries");
      continue;
    }
    MemoryExtractTarget fresh(kFolder);
    MemoryZipSource source(bytes);
    const ExtractReport report =
        ExtractArchive(source, kFolder, ArchiveKind::kManual, fresh, LatinOneNames());
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.written.size(), count);
    EXPECT_EQ(fresh.files.size(), count);
  }
}

// Each entry stores a megabyte and declares what the case says it unpacks to (below the ratio
// limit); only what the kind and the zip-slip rules would write counts towards the limit.
TEST_F(ExtractArchiveTest, AnArchiveDeclaringTooManyBytesIsRefusedWhole) {
  writeFiles(scratch.path(), {{"noise.bin", zip_testing::noiseBytes(1000000)}});
  // Six entries, each storing the same 1,000,000 noise bytes uncompressed. ../d.txt breaks the
  // zip-slip rules, lib/e.j belongs to the library kind alone, and the manual kind skips
  // setup.exe.
  const std::string original = python(R"(
for name in ['a.txt', 'b.txt', 'c.txt', '../d.txt', 'lib/e.j', 'setup.exe']:
    add(name, read('noise.bin'), method=ZIP_STORED)
)");
  constexpr std::uint32_t kMiB = 1u << 20;
  struct Case {
    const char* what;
    ArchiveKind kind;
    std::uint32_t sizes[6];
    bool refused;
  };
  // The manual kind counts only a.txt, b.txt and c.txt: 90 + 90 + 76 = 256 MiB, exactly
  // kMaxArchiveUnpackedSize, so the archive passes, while 76 MiB + 1 puts it one byte over. The
  // library kind counts lib/e.j alone, 90 MiB. Each size, at most 94,371,840, stays under 100
  // times the 1,000,000 bytes stored, so the ratio limit never acts first.
  const Case cases[] = {
      {"manual at the limit, what it skips not counted",
       ArchiveKind::kManual,
       {90 * kMiB, 90 * kMiB, 76 * kMiB, 90 * kMiB, 90 * kMiB, 90 * kMiB},
       false},
      {"manual one byte over", ArchiveKind::kManual, {90 * kMiB, 90 * kMiB, 76 * kMiB + 1}, true},
      {"library, lib/ alone counted",
       ArchiveKind::kLibrary,
       {90 * kMiB, 90 * kMiB, 90 * kMiB, 90 * kMiB, 90 * kMiB, 90 * kMiB},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = original;
    // Sizes a case does not list are zero.
    for (std::size_t index = 0; index < 6; ++index) declareSize(bytes, index, c.sizes[index]);
    if (c.refused) {
      expectRefused(bytes, c.kind, L"more than 256 MiB when unpacked");
      continue;
    }
    // Unpacked, the entries fail: a stored entry's data is no longer than it is.
    MemoryExtractTarget fresh(kFolder);
    MemoryZipSource source(bytes);
    const ExtractReport report = ExtractArchive(source, kFolder, c.kind, fresh, LatinOneNames());
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.refusal, L"");
    // All six entries are skipped: some by the kind and zip-slip rules, the rest when their
    // reading fails.
    EXPECT_EQ(report.skipped.size(), 6u);
    EXPECT_EQ(fresh.files.size(), 0u);
  }
}

// The overlapping zip bomb has many central records whose entries share their stored bytes.
// Here two records name one local header, or one entry's stored data holds another's local
// header; the same pieces apart make sound archives.
TEST_F(ExtractArchiveTest, EntriesSharingStoredBytesAreRefusedWhole) {
  // The 50 repeats give a deflated entry. front is everything before the central directory and
  // record is its single central record, so assembleArchive can rebuild the archive with records
  // repeated or mixed.
  const std::string single = python("add('page.html', b'<p>page</p>' * 50)");
  const std::size_t singleCentral = listEntryHeaders(single).at(0).central;
  const std::string front = single.substr(0, singleCentral);
  const std::string record = zip_testing::centralRecord(single, singleCentral);

  const std::string inner = python("add('inner.txt', b'inner data', method=ZIP_STORED)");
  const std::size_t innerCentral = listEntryHeaders(inner).at(0).central;
  // inner's bytes up to its central directory (its local header and stored data) become the stored
  // data of outer.txt, so outer holds a complete local header inside its data.
  writeFiles(scratch.path(), {{"inner.bin", inner.substr(0, innerCentral)}});
  const std::string outer = python("add('outer.txt', read('inner.bin'), method=ZIP_STORED)");
  const zip_testing::EntryHeaders outerHeaders = listEntryHeaders(outer).at(0);
  // The data starts after the 30-byte fixed local header, the name (its length at offset 26) and
  // the extra field (its length at offset 28).
  const std::size_t outerData = outerHeaders.local + 30 + get16(outer, outerHeaders.local + 26) +
                                get16(outer, outerHeaders.local + 28);
  const std::string outerFront = outer.substr(0, outerHeaders.central);
  const std::string outerRecord = zip_testing::centralRecord(outer, outerHeaders.central);
  std::string innerRecord = zip_testing::centralRecord(inner, innerCentral);
  // Offset 42 of a central record holds the offset of its local header. Pointing it at outerData
  // makes the inner record name the local header inside outer.txt's data.
  put32(innerRecord, 42, static_cast<std::uint32_t>(outerData));

  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::wstring> written;  // none: refused
  };
  // The single-record archives show that each piece is sound alone. The other three share stored
  // bytes and must be refused, whichever record comes first.
  const Case cases[] = {
      {"one record", assembleArchive(front, {record}), {L"page.html"}},
      {"two records for one local header", assembleArchive(front, {record, record}), {}},
      {"the outer entry alone", assembleArchive(outerFront, {outerRecord}), {L"outer.txt"}},
      {"a record pointing into another entry's data",
       assembleArchive(outerFront, {outerRecord, innerRecord}),
       {}},
      {"the same, that record first", assembleArchive(outerFront, {innerRecord, outerRecord}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.written.empty()) {
      expectRefused(c.bytes, ArchiveKind::kManual, L"entries share their stored data");
      continue;
    }
    MemoryExtractTarget fresh(kFolder);
    MemoryZipSource source(c.bytes);
    const ExtractReport report =
        ExtractArchive(source, kFolder, ArchiveKind::kManual, fresh, LatinOneNames());
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.written, c.written);
    EXPECT_EQ(report.skipped, std::vector<SkippedEntry>{});
  }
}

TEST_F(ExtractArchiveTest, AHighlyCompressedEntryIsSkippedWhileItsNeighboursAreWritten) {
  // 1,500,000 noise bytes stay about their own size when deflated, a ratio near 1.
  const std::string noise = zip_testing::noiseBytes(1500000);
  writeFiles(scratch.path(), {{"noise.bin", noise}});
  // Zeros deflate about 1000:1; noise does not deflate at all.
  const ExtractReport report = extract(python(R"(
add('before.txt', b'before')
add('one-mib.bin', bytes(1 << 20))
add('zeros.bin', bytes(2 << 20))
add('noise.bin', read('noise.bin'))
add('after.txt', b'after')
)"));
  // one-mib.bin is exactly kRatioFreeEntrySize (1,048,576) zero bytes, so its ratio does not count
  // and it is written. zeros.bin, 2 MiB of zeros at about 1000:1, is above both the size and the
  // ratio and is skipped.
  EXPECT_TRUE(report.unpacked);
  EXPECT_EQ(report.written,
            (std::vector<std::wstring>{L"before.txt", L"one-mib.bin", L"noise.bin", L"after.txt"}));
  EXPECT_EQ(
      report.skipped,
      (std::vector<SkippedEntry>{{L"zeros.bin", L"unpacks to more than 100 times its size"}}));
  // The expected paths are in name order, while report.written above keeps the archive's order.
  EXPECT_EQ(target.filePaths(),
            (std::vector<std::wstring>{kFolder + L"after.txt", kFolder + L"before.txt",
                                       kFolder + L"noise.bin", kFolder + L"one-mib.bin"}));
  // EXPECT_TRUE on == keeps a failure from printing megabytes of data.
  EXPECT_TRUE(target.files[kFolder + L"one-mib.bin"].bytes == std::string(1 << 20, '\0'));
  EXPECT_TRUE(target.files[kFolder + L"noise.bin"].bytes == noise);
}

// Stored entries whose declared sizes sit at the ratio limit's two edges: one at an edge is
// read (and fails, its data being shorter), one past it is skipped unread.
TEST_F(ExtractArchiveTest, TheRatioLimitBindsAboveBothItsEdges) {
  writeFiles(scratch.path(), {{"page.bin", zip_testing::noiseBytes(20000)},
                              {"small.bin", zip_testing::noiseBytes(10000)}});
  // Two stored noise entries, of 20,000 and 10,000 bytes, whose declared sizes the cases rewrite.
  const std::string original = python(R"(
add('page.txt', read('page.bin'), method=ZIP_STORED)
add('small.txt', read('small.bin'), method=ZIP_STORED)
)");
  const std::wstring damaged = L"damaged or cannot be written";
  const std::wstring ratio = L"unpacks to more than 100 times its size";
  struct Case {
    const char* what;
    std::uint32_t pageSize;   // 20,000 bytes stored
    std::uint32_t smallSize;  // 10,000 bytes stored
    std::vector<SkippedEntry> skipped;
  };
  // page.txt: 2,000,000 is exactly 100 × 20,000, not more, so it is read, while 2,000,001 is over.
  // small.txt: 1,048,576 is about 105 times 10,000 but not above kRatioFreeEntrySize, so it is
  // read; one byte more breaks both bounds. Entries that are read fail because their data is
  // shorter than declared.
  const Case cases[] = {
      {"at the edges",
       2000000,
       kRatioFreeEntrySize,
       {{L"page.txt", damaged}, {L"small.txt", damaged}}},
      {"past them",
       2000001,
       kRatioFreeEntrySize + 1,
       {{L"page.txt", ratio}, {L"small.txt", ratio}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = original;
    declareSize(bytes, 0, c.pageSize);
    declareSize(bytes, 1, c.smallSize);
    // Clears files from the previous case, so the count of zero checks this case alone.
    target.files.clear();
    const ExtractReport report = extract(bytes);
    EXPECT_TRUE(report.unpacked);
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(target.files.size(), 0u);
  }
}

TEST(ZipArchiveExtractor, OpensTheArchiveThroughThePlatformAndUnpacksIt) {
  ScratchFolder scratch;
  const std::string bytes = makeArchiveWithPython(scratch.path(), R"(
add('lib/inside.j', b'inside')
add('outside.txt', b'outside')
)");
  MemoryExtractTarget target(kFolder);
  std::vector<std::wstring> opened;
  bool available = true;
  // The opener records each path it is asked for and returns null while `available` is false,
  // which stands for an archive that cannot be opened.
  ZipArchiveExtractor extractor(
      [&](const std::wstring& path) -> std::unique_ptr<ZipSource> {
        opened.push_back(path);
        if (!available) return nullptr;
        return std::make_unique<MemoryZipSource>(bytes);
      },
      target, std::make_unique<LatinOneNames>());
  // Calls go through the ArchiveExtractor base, the way the platform reaches the override.
  ArchiveExtractor& platform = extractor;

  available = false;
  // The folder is passed without its trailing backslash; the written path under kFolder below
  // shows that the backslash was added.
  const ExtractReport missing =
      platform.extract(L"C:\\Package\\missing.zip", L"C:\\Package", ArchiveKind::kLibrary);
  EXPECT_FALSE(missing.unpacked);
  EXPECT_EQ(missing.refusal, L"cannot be opened");
  // A failed open touches nothing and is reported with a refusal of its own.
  EXPECT_EQ(target.paths, std::vector<std::wstring>{});

  available = true;
  const ExtractReport report =
      platform.extract(L"C:\\Package\\lib.zip", L"C:\\Package", ArchiveKind::kLibrary);
  EXPECT_TRUE(report.unpacked);
  EXPECT_EQ(report.written, std::vector<std::wstring>{L"lib/inside.j"});
  EXPECT_EQ(report.skipped, (std::vector<SkippedEntry>{{L"outside.txt", L"outside lib/"}}));
  EXPECT_EQ(opened,
            (std::vector<std::wstring>{L"C:\\Package\\missing.zip", L"C:\\Package\\lib.zip"}));
  EXPECT_EQ(target.filePaths(), std::vector<std::wstring>{kFolder + L"lib\\inside.j"});
  EXPECT_EQ(target.files[kFolder + L"lib\\inside.j"].bytes, "inside");
  EXPECT_EQ(target.faults(), "");
}

// Thousands of randomly damaged copies of a real archive through the same run as the fuzzing
// entry (zip_reader_fuzz.cpp): besides the sanitizers' checks, nothing may land outside the
// folder or stay open, and whatever is handed out or written must be one of the true contents.
TEST(ZipMutation, DamagedCopiesYieldTrueContentsOrNothing) {
  ScratchFolder scratch;
  // Something for each kind of archive.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"small.txt", "small\n"},
      {"text.txt", linesOfText(1200)},
      {"noise.bin", zip_testing::noiseBytes(3000)},
      {"sub/empty.txt", ""},
      {"lib/common.j", "function f takes nothing returns nothing\n"},
      {"Quillforge.exe", "MZ" + zip_testing::noiseBytes(500)},
  };
  writeFiles(scratch.path(), files);
  runShell("zip -q -r made.zip small.txt text.txt noise.bin sub lib Quillforge.exe",
           scratch.path());
  // The zip tool makes a real archive, so the mutations start from a well-formed one.
  const std::string original = readBinaryFile(scratch / "made.zip");
  std::set<std::string> truths;
  // The true contents: any entry read or file written must equal one of these exactly, so damaged
  // data must never get through.
  for (const auto& [name, data] : files) truths.insert(data);

  // A fixed seed repeats the same damage in every run, so a failing round number can be run again.
  std::mt19937 random(20240611);
  // Draws uniformly from 0 to limit - 1; limit must be above zero, which the loop's check for
  // empty bytes keeps true for bytes.size().
  const auto below = [&random](std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
  };
  // Values at the edges of 32-bit sizes and offsets, plus the archive's own length, for the
  // headers' bounds checks to meet.
  const std::uint32_t interesting[] = {
      0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, static_cast<std::uint32_t>(original.size())};
  const std::wstring exerciseRoot(zip_testing::kExerciseRoot);
  int extracted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = original;
    // One to three edits per round, stopping early when a truncation empties the bytes.
    for (std::size_t edits = 1 + below(3); edits > 0 && !bytes.empty(); --edits) {
      const std::size_t at = below(bytes.size());
      // Six kinds of damage: flip one bit, set a random byte, write one of the values above, cut
      // the archive short, insert a copy of 1 to 64 bytes taken from elsewhere, or erase 1 to 64
      // bytes.
      switch (below(6)) {
        case 0:
          bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
          break;
        case 1:
          bytes[at] = static_cast<char>(below(256));
          break;
        case 2:
          if (at + 4 <= bytes.size()) put32(bytes, at, interesting[below(std::size(interesting))]);
          break;
        case 3:
          bytes.resize(at);
          break;
        case 4:
          bytes.insert(at, bytes.substr(below(bytes.size()), 1 + below(64)));
          break;
        default:
          bytes.erase(at, 1 + below(64));
          break;
      }
    }
    // The result holds the entries read, the extraction runs and a fault string that must be
    // empty.
    const auto result = zip_testing::exerciseZipBytes(bytes);
    ASSERT_EQ(result->faults, "") << "round " << round;
    for (const zip_testing::ReadEntry& entry : result->entries) {
      ASSERT_EQ(truths.count(entry.data), 1u) << "round " << round << ", entry " << entry.name;
    }
    for (const auto& run : result->runs) {
      for (const auto& [path, file] : run->target.files) {
        // A file still in place under the temporary name at the root would mean a failed entry was
        // left behind.
        ASSERT_NE(path, exerciseRoot + std::wstring(kUnpackingFileName)) << "round " << round;
        ASSERT_EQ(truths.count(file.bytes), 1u)
            << "round " << round << ", " << zip_testing::narrow(path);
      }
      // Summed over all runs and rounds; more than 3000 means more than one file per round on
      // average.
      extracted += static_cast<int>(run->target.files.size());
    }
  }
  // Most damage hits one place only, so most rounds still unpack something.
  EXPECT_GT(extracted, 3000);
}

}  // namespace
}  // namespace qfu
