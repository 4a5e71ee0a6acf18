/*
 * Tests checkSite against a small site held in memory. The fixture fills a MapSite with an index,
 * the programs and the zip archives, and sets up ReleaseRecords to match. Each case spoils one
 * file or record, calls check(), and compares the reported problems, facts or notes with exact
 * strings. Archives are built by running a Python zipfile program in a scratch folder, and their
 * bytes are cached by program text in a static map for the whole suite. SetUpTestSuite must
 * therefore run before any zip call, and TearDownTestSuite clears the cache together with the
 * folder.
 */
#include "updater/site_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "updater/pe_test_support.h"
#include "updater/zip_test_support.h"

namespace qfu {
namespace {

using testing::buildPeWithVersion;
using testing::PeImageContents;
using zip_testing::makeArchiveWithPython;
using zip_testing::ScratchFolder;
using zip_testing::writeBinaryFile;

// Versions the sound index names. The translator version fills both the stable and the development
// record, and kUpdater is also the file version of the served updater program.
constexpr Version kUpdater{1, 2, 0, 0};
constexpr Version kTranslator{1, 4, 1, 5};
constexpr Version kLibrary{1, 4, 0, 0};
constexpr Version kManual{1, 4, 1, 0};

// Builds the index bytes: six records in the order updater, stable, development, lua, library,
// manual, each of four 32-bit fields written low byte first. That gives 6 × 4 × 4 = 96 bytes,
// which the short-index case cuts to 80.
std::string index(const Version& updater, const Version& stable, const Version& development,
                  const Version& lua, const Version& library, const Version& manual) {
  std::string bytes;
  for (const Version& record : {updater, stable, development, lua, library, manual}) {
    for (const std::uint32_t field : {record.major, record.minor, record.build, record.revision}) {
      // Shifts 0, 8, 16 and 24 take the bytes from lowest to highest, and the cast keeps the low
      // eight bits of each; the field 70000 (0x11170) gives 0x70, 0x11, 0x01, 0x00.
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(field >> shift);
    }
  }
  return bytes;
}

// A program carrying `version`, and naming `signers` in its block of string values when given.
std::string program(const Version& version, const std::wstring& signers = L"") {
  PeImageContents contents;
  contents.fileVersion = version;
  // An empty `signers` adds no string block at all, and the cases expect such an updater to be
  // reported as vouching for the empty string.
  if (!signers.empty()) contents.stringBlocks = {{L"040904E4", {{L"Signers", signers}}}};
  return buildPeWithVersion(contents);
}

// The signer text that the successor cases put both in the updater's string block and in
// records_.vouchedSigners; the expected messages spell the same text.
constexpr wchar_t kSuccessor[] =
    L"9250fe4efd46892175e0f5ab6fcd07edcaa7d394672ccb2057d9ea65a6128b9c";

// Serves the site's files from `files` by exact name; a name not in the map reads as absent, which
// the missing-file cases rely on.
class MapSite final : public SiteFiles {
 public:
  std::optional<std::string> read(std::string_view name) override {
    const auto found = files.find(std::string(name));
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> files;
};

// A site as scripts/release writes it, small: the archives are made with Python's zipfile as the
// release makes them, each once for the whole suite.
class SiteCheckTest : public ::testing::Test {
 public:
  // Public, so that the cases' lambdas can spoil the site through a reference to the fixture.
  void SetUp() override {
    // The release's own records: a zero lua version, the library and manual versions the index
    // also names, and no vouched signers. The index must agree with these, as the library-record
    // case shows.
    records_ = {{}, kLibrary, kManual, ""};
    // The sound site has the index, the updater at kUpdater, two programs with a zero version, the
    // stable translator archive under its derived name, and library and manual archives whose
    // entries all lie under lib/ or manual/. The lua record is zero; the lua case shows that a
    // nonzero one makes ZORpatcher.exe required.
    site_.files = {
        {"update.new", index(kUpdater, kTranslator, kTranslator, {}, kLibrary, kManual)},
        {"QFupdate.exe", program(kUpdater)},
        {"QFU_selfdel.exe", program({})},
        {"SFmpq.dll", program({})},
        {translatorArchiveName(kTranslator), translatorArchive(kTranslator)},
        {"lib.zip", zip("add('lib/krell.j', b'#guard KRELL')\n"
                        "add('lib/krell/math.j', b'integer KrMinI(integer a, integer b) {}')")},
        {"manual-en.zip", zip("add('manual/index.html', b'<p>manual</p>')\n"
                              "add('manual/updater.html', b'<p>updater</p>')")},
        {"manual-ru.zip", zip("add('manual/index.html', b'<p>ru</p>')")},
    };
  }

  // The folder lives for the whole suite because zip() and translatorArchive() are static and
  // write their inputs there.
  static void SetUpTestSuite() { scratch_ = new ScratchFolder(); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
    // Clearing the cache keeps a later run of the suite from reusing archives whose folder is
    // gone.
    archives_.clear();
  }

  // The archive that the zipfile program `body` makes (see makeArchiveWithPython).
  static std::string zip(const std::string& body) {
    // The cache is keyed by the program text. The same body returns the same bytes without running
    // Python again, while a body that differs in a single entry makes a new archive.
    auto found = archives_.find(body);
    if (found == archives_.end()) {
      found = archives_.emplace(body, makeArchiveWithPython(scratch_->path(), body)).first;
    }
    return found->second;
  }

  // A translator archive whose Quillforge.exe carries `version`, then the entries `more` adds.
  static std::string translatorArchive(const Version& version, const std::string& more = "") {
    // The file name carries the dotted version, so the zip body, and with it the cache key,
    // differs per version. The same version and `more` reuse the cached archive.
    const std::string file = "Quillforge-" + dottedVersion(version) + ".exe";
    writeBinaryFile(*scratch_ / file, program(version));
    return zip("add('Quillforge.exe', read('" + file + "'))\n" + more);
  }

  // Checks the current site_ and records_, so every spoil must happen before this call.
  SiteCheckReport check() { return checkSite(site_, records_); }

  static ScratchFolder* scratch_;
  static std::map<std::string, std::string> archives_;
  MapSite site_;
  ReleaseRecords records_;
};

ScratchFolder* SiteCheckTest::scratch_ = nullptr;
std::map<std::string, std::string> SiteCheckTest::archives_;

TEST_F(SiteCheckTest, ASoundSiteHasNoProblem) {
  const SiteCheckReport report = check();
  // A sound site yields no problems. Its first fact restates the six index records in order, with
  // the zero lua record shown as 0.0.0.0.
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(report.facts.front(),
            "update.new: UpdaterVersion 1.2.0.0, StableVersion 1.4.1.5, DevelopmentVersion "
            "1.4.1.5, LuaVersion 0.0.0.0, LibVersion 1.4.0.0, ManVersion 1.4.1.0");
}

// Each case starts from a fresh SetUp and spoils one thing, and the check must report exactly that
// one problem; a spoil that set off a second complaint would fail its case.
TEST_F(SiteCheckTest, EachFaultIsNamedWithItsFile) {
  struct Case {
    const char* what;
    std::function<void(SiteCheckTest&)> spoil;
    std::string problem;  // the one problem the check must report
  };
  const std::string translator = translatorArchiveName(kTranslator);
  const Case cases[] = {
      {"a library entry outside lib/",
       [](SiteCheckTest& t) {
         // One good entry stays, so the archive still writes something and the stray readme is the
         // only problem, unlike the empty-library case.
         t.site_.files["lib.zip"] = t.zip("add('lib/a.j', b'a')\nadd('readme.txt', b'r')");
       },
       "lib.zip: entry \"readme.txt\" would be skipped: outside lib/"},
      {"a program in a manual",
       [](SiteCheckTest& t) {
         t.site_.files["manual-ru.zip"] =
             t.zip("add('manual/index.html', b'i')\nadd('manual/setup.exe', b'MZ')");
       },
       "manual-ru.zip: entry \"manual/setup.exe\" would be skipped: a program or settings file"},
      {"a second file in the translator archive",
       [&](SiteCheckTest& t) {
         // The lambda captures by reference only to reach the translator name; translatorArchive
         // is static and needs nothing from the fixture.
         t.site_.files[translator] = translatorArchive(kTranslator, "add('readme.txt', b'r')");
       },
       translator + ": entry \"readme.txt\" would be skipped: not Quillforge.exe"},
      {"a damaged archive",
       [](SiteCheckTest& t) { t.site_.files["manual-en.zip"] = "PK not an archive"; },
       "manual-en.zip: refused by the updater: not a readable zip archive"},
      {"an empty library", [](SiteCheckTest& t) { t.site_.files["lib.zip"] = t.zip(""); },
       "lib.zip: writes nothing"},
      {"an index field above 65535",
       [](SiteCheckTest& t) {
         // The index stores 32 bits per field, so 70000 fits in the file but exceeds the 65535 the
         // message gives as the updater's limit.
         t.site_.files["update.new"] =
             index(kUpdater, kTranslator, kTranslator, {}, {70000, 0, 0, 0}, kManual);
       },
       "update.new: LibVersion has the field 70000, above 65535: the updater refuses the index"},
      {"a short index", [](SiteCheckTest& t) { t.site_.files["update.new"].resize(80); },
       "update.new: 80 bytes, not the 96 of six records"},
      {"an updater whose version the index does not name",
       [](SiteCheckTest& t) {
         t.site_.files["QFupdate.exe"] = program({1, 1, 0, 0});
       },
       "QFupdate.exe: carries version 1.1.0.0, but UpdaterVersion is 1.2.0.0"},
      {"a translator whose version the index does not name",
       [&](SiteCheckTest& t) {
         t.site_.files[translator] = translatorArchive({1, 4, 1, 4});
       },
       translator + ": its Quillforge.exe carries version 1.4.1.4, but StableVersion is 1.4.1.5"},
      {"an index naming a translator archive the site lacks",
       [](SiteCheckTest& t) {
         t.site_.files["update.new"] =
             index(kUpdater, {1, 4, 2, 0}, {1, 4, 2, 0}, {}, kLibrary, kManual);
       },
       "Krell_Quillforge_v01040200_exe.zip: missing"},
      {"an updater that vouches for a signer the release did not name",
       [](SiteCheckTest& t) { t.site_.files["QFupdate.exe"] = program(kUpdater, kSuccessor); },
       "QFupdate.exe: vouches for the signers "
       "\"9250fe4efd46892175e0f5ab6fcd07edcaa7d394672ccb2057d9"
       "ea65a6128b9c\", not \"\""},
      {"an updater that does not vouch for the successor the release named",
       [](SiteCheckTest& t) {
         // Only the records change and the updater still carries no signers, so the mismatch reads
         // the other way round from the previous case.
         t.records_.vouchedSigners =
             "9250fe4efd46892175e0f5ab6fcd07edcaa7d394672ccb2057d9ea65a6128b9c";
       },
       "QFupdate.exe: vouches for the signers \"\", not \"9250fe4efd46892175e0f5ab6fcd07edcaa7d3946"
       "72ccb2057d9ea65a6128b9c\""},
      {"a library record other than the release's",
       [](SiteCheckTest& t) {
         t.records_.library = {1, 3, 0, 0};
       },
       "update.new: LibVersion is 1.4.0.0, the release gave 1.3.0.0"},
      {"a missing self-delete program",
       [](SiteCheckTest& t) { t.site_.files.erase("QFU_selfdel.exe"); },
       "QFU_selfdel.exe: missing"},
      {"an MPQ library that is no program",
       [](SiteCheckTest& t) { t.site_.files["SFmpq.dll"] = "<html>not found</html>"; },
       "SFmpq.dll: not a program (no MZ header)"},
      {"lua data offered without the patcher",
       [](SiteCheckTest& t) {
         t.site_.files["update.new"] =
             index(kUpdater, kTranslator, kTranslator, {1, 0, 0, 0}, kLibrary, kManual);
         t.records_.lua = {1, 0, 0, 0};
       },
       "ZORpatcher.exe: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp is called again by hand so that each case starts from the sound site rather than from
    // the previous case's spoil; the archive cache keeps this cheap.
    SetUp();
    c.spoil(*this);
    EXPECT_EQ(check().problems, std::vector<std::string>{c.problem});
  }
}

TEST_F(SiteCheckTest, AnUpdaterVouchingForTheReleasesSuccessorPasses) {
  site_.files["QFupdate.exe"] = program(kUpdater, kSuccessor);
  records_.vouchedSigners = "9250fe4efd46892175e0f5ab6fcd07edcaa7d394672ccb2057d9ea65a6128b9c";
  const SiteCheckReport report = check();
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  // The third fact names the signers the updater vouches for, which here match the release's
  // vouched signers.
  EXPECT_EQ(report.facts[2], "QFupdate.exe: vouches for " + records_.vouchedSigners);
}

// A development record naming an archive the site lacks is only a note, because that archive must
// already be on the server. Once the site holds that name, the archive's program version is
// compared with DevelopmentVersion, as for the stable one.
TEST_F(SiteCheckTest, ADevelopmentVersionMayNameAnArchiveOnTheServer) {
  site_.files["update.new"] = index(kUpdater, kTranslator, {1, 5, 0, 0}, {}, kLibrary, kManual);
  SiteCheckReport report = check();
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  const std::string note =
      "Krell_Quillforge_v01050000_exe.zip: not on this site: DevelopmentVersion 1.5.0.0 must "
      "name an archive already on the server";
  EXPECT_EQ(report.notes, std::vector<std::string>{note});

  // When the site holds it, it is checked like the stable one.
  site_.files[translatorArchiveName({1, 5, 0, 0})] = translatorArchive(kTranslator);
  report = check();
  EXPECT_EQ(report.problems,
            std::vector<std::string>{"Krell_Quillforge_v01050000_exe.zip: its Quillforge.exe "
                                     "carries version 1.4.1.5, but DevelopmentVersion is "
                                     "1.5.0.0"});
}

TEST(TranslatorArchiveName, TakesTwoDigitsPerField) {
  EXPECT_EQ(translatorArchiveName({1, 4, 1, 5}), "Krell_Quillforge_v01040105_exe.zip");
  EXPECT_EQ(translatorArchiveName({12, 0, 300, 9}), "Krell_Quillforge_v120030009_exe.zip");
}

}  // namespace
}  // namespace qfu
