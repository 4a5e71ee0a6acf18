/*
 * Exercises runUpdater end to end against a FakePlatform whose files, site, processes, version
 * reader and window record what a run did. Package builds a current installation and the index the
 * fake site serves. Each test changes the offer, the served bytes or the locked files, then calls
 * run with switches placed after the quoted own path. It checks the requested names, the messages,
 * the started processes and the files left behind. Tests that loop over cases build a fresh
 * Package for each case, so no recorded state carries from one case to the next.
 */
#include "updater/update_run.h"

#include <gtest/gtest.h>

#include "updater/options_dialog.h"
#include "updater/pe_test_support.h"
#include "updater/run_log.h"
#include "updater/test_support.h"

namespace qfu {
namespace {

using testing::FakePlatform;

// The package folder keeps its trailing backslash, as UpdateRun expects of folder_, so file names
// are joined to it by plain concatenation.
const std::wstring kFolder = L"C:\\Games\\Krell Tools\\";
const std::wstring kOwnPath = kFolder + L"QFupdate.exe";
// The site prefix ends in a slash, because the run fetches installation.site + name; remote and
// requestedNames depend on this exact prefix.
const std::wstring kSite = L"https://site.test/krell/";
// A 64-character signer that Package pins in installation.ini; kSigned is the served content these
// tests use for a download signed by that signer.
const std::wstring kSigner(64, L'a');
const std::string kSigned = "signed by " + std::string(64, 'a');

// Builds index bytes the same way as the run's own indexBytes: six versions of four fields, each
// field as four little-endian bytes, 96 bytes in all. For example, {1, 4, 1, 5} becomes the bytes
// 01 00 00 00 04 00 00 00 01 00 00 00 05 00 00 00.
std::string indexBytes(const OfferedVersions& offered) {
  std::string bytes;
  for (const Version& v : {offered.updater, offered.stable, offered.development, offered.lua,
                           offered.library, offered.manual}) {
    for (const std::uint32_t n : {v.major, v.minor, v.build, v.revision}) {
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(n >> shift & 0xFF);
    }
  }
  return bytes;
}

// Gives the full URL of a site file, which is the form the fake site uses as the key for its
// served, failing and requested entries.
std::wstring remote(const std::wstring& name) { return kSite + name; }

// A complete, current installation: the updater 1.0.0.0, the translator 1.4.1.5, the MPQ
// library, and a last index whose lua data, library and manual are all 1.0.0.0.
struct Package {
  // Writes installation.ini with the site and one pinned signer, the updater and translator files
  // with their file versions, and the MPQ library. It also writes an update.dat equal to current
  // and serves current as the index, so a plain run finds nothing newer.
  Package() {
    auto& files = fake.files.files;
    files[kFolder + L"installation.ini"] =
        "site=https://site.test/krell/\r\nsigner=" + std::string(64, 'a') + "\r\n";
    files[kOwnPath] = "updater";
    files[kFolder + L"Quillforge.exe"] = "translator";
    files[kFolder + L"SFmpq.dll"] = "mpq";
    fake.versions.fileVersions[kOwnPath] = {1, 0, 0, 0};
    fake.versions.fileVersions[kFolder + L"Quillforge.exe"] = {1, 4, 1, 5};
    // update.dat records the same versions that are offered, so every IsNewer comparison in the
    // run is false until a test changes the offer.
    files[kFolder + L"update.dat"] = indexBytes(current);
    offer(current);
  }

  // Replaces what the site serves as the index; a later call overwrites an earlier one.
  void offer(const OfferedVersions& offered) {
    fake.site.served[remote(L"update.new")] = indexBytes(offered);
  }

  // runUpdater splits this line and the quoted own path becomes token 0. So `arguments` must start
  // with a space; its first word is the switch and its second the hand-over flag.
  int run(const std::wstring& arguments = L"") {
    return runUpdater(L"\"" + kOwnPath + L"\"" + arguments, kOwnPath, fake.platform);
  }

  // Strips the site prefix from each requested URL, which leaves the file names in the order they
  // were fetched.
  std::vector<std::wstring> requestedNames() const {
    std::vector<std::wstring> names;
    for (const auto& url : fake.site.requested) names.push_back(url.substr(kSite.size()));
    return names;
  }

  // Expects exactly one message box, but still returns the last text or an empty string, so a
  // wrong count fails the test without an out-of-range access.
  std::wstring onlyMessage() const {
    EXPECT_EQ(fake.ui.messages.size(), 1u);
    return fake.ui.messages.empty() ? std::wstring() : fake.ui.messages.back().text;
  }

  const OfferedVersions current{{1, 0, 0, 0}, {1, 4, 1, 5}, {1, 5, 0, 0},
                                {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  FakePlatform fake;
};

// Each TEST_F gets one Package through this fixture; tests that loop over cases make their own
// Package for each case.
class UpdateRunTest : public ::testing::Test, public Package {};

// The switch is compared with /silent case-sensitively, so " /SILENT" gives a loud run. An empty
// index is not damaged, since it has zero bytes and no fields. Nothing is newer, so keepIndex
// writes the offer unchanged as update.dat and removes update.new.
TEST_F(UpdateRunTest, NothingOfferedIsUpToDateInLoudModeAndSilentInSilentMode) {
  struct Case {
    const wchar_t* arguments;
    bool loud;
  } cases[] = {{L"", true}, {L" /loud", true}, {L" /SILENT", true}, {L" /silent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Package fresh;
    fresh.fake.site.served[remote(L"update.new")] = "";  // an empty index offers nothing
    EXPECT_EQ(fresh.run(c.arguments), kExitDone);
    EXPECT_EQ(fresh.requestedNames(), std::vector<std::wstring>{L"update.new"});
    // The progress window opens only in a loud run; a silent run never calls openProgressWindow.
    EXPECT_EQ(fresh.fake.ui.windowOpen, c.loud);
    if (c.loud) {
      ASSERT_EQ(fresh.fake.ui.messages.size(), 1u);
      const auto& box = fresh.fake.ui.messages[0];
      EXPECT_EQ(box.text, L"Krell is up to date.");
      EXPECT_EQ(box.caption, L"Krell AutoUpdate");
      EXPECT_EQ(box.icon, MessageIcon::kInformation);
      EXPECT_EQ(fresh.fake.ui.statuses, std::vector<std::wstring>{L"Checking for updates..."});
    } else {
      EXPECT_TRUE(fresh.fake.ui.messages.empty());
    }
    // The fresh index replaces the last one.
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), indexBytes({}));
    EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"update.new"), 0u);
  }
}

// closingMessage fetches a missing MPQ library in every mode. Its installed-and-ready text comes
// before the loud check, so even a silent run shows it. The version it names is chosen_, the
// stable offer, although no translator was fetched.
TEST_F(UpdateRunTest, MissingMpqLibraryIsFetchedAndAnnouncedEvenInSilentMode) {
  fake.files.files.erase(kFolder + L"SFmpq.dll");
  fake.site.served[remote(L"SFmpq.dll")] = kSigned + " mpq library";
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"SFmpq.dll"}));
  EXPECT_EQ(fake.files.files.at(kFolder + L"SFmpq.dll"), kSigned + " mpq library");
  EXPECT_EQ(fake.files.files.count(kFolder + L"SFmpq.dll_"), 0u);
  // The chosen translator version although no translator was installed by this run.
  EXPECT_EQ(onlyMessage(), L"Krell 1.4.1.5 is installed and ready to work!");
  // The closing message is shown with MessageOwner::kNone, while download errors and refusals are
  // owned by the progress window.
  EXPECT_FALSE(fake.ui.messages[0].owned);
}

// For both unsigned and foreign-signed content, checkSigned removes the fetched file and
// installMpqLibrary returns kRefused, so closingMessage skips installed-and-ready. Nothing was
// installed and somethingRefused_ is set, so closingMessage returns empty and the refusals are the
// only boxes shown.
TEST_F(UpdateRunTest, AnMpqLibraryNotSignedByTheTrustedSignerNeverTakesItsName) {
  const std::wstring refusal =
      L"The downloaded file SFmpq.dll is not signed by the Krell publisher and was not "
      L"installed.";
  for (const char* served : {"MZ unsigned library", "signed by somebody else"}) {
    for (const bool translatorRefusedToo : {false, true}) {
      SCOPED_TRACE(std::string(served) + (translatorRefusedToo ? ", translator refused too" : ""));
      Package fresh;
      fresh.fake.files.files.erase(kFolder + L"SFmpq.dll");
      fresh.fake.site.served[remote(L"SFmpq.dll")] = served;
      std::vector<std::wstring> expected{refusal};
      // A newer stable offer whose archive holds an unsigned translator adds a second refusal.
      // That refusal comes first, because the translator step runs before closingMessage fetches
      // the library.
      if (translatorRefusedToo) {
        OfferedVersions offered = current;
        offered.stable = {1, 4, 2, 0};
        fresh.offer(offered);
        fresh.fake.site.served[remote(L"Krell_Quillforge_v01040200_exe.zip")] =
            "Quillforge.exe=unsigned";
        expected.insert(expected.begin(),
                        L"The downloaded file Quillforge.exe is not signed by the Krell "
                        L"publisher and was not installed.");
      }
      EXPECT_EQ(fresh.run(), kExitDone);
      EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"SFmpq.dll"), 0u);
      EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"SFmpq.dll_"), 0u);
      // Each refusal said once, and not followed by "installed and ready" nor "up to date".
      std::vector<std::wstring> shown;
      for (const auto& message : fresh.fake.ui.messages) {
        shown.push_back(message.text);
        // checkSigned shows every refusal with the error icon.
        EXPECT_EQ(message.icon, MessageIcon::kError);
      }
      EXPECT_EQ(shown, expected);
    }
  }
}

// Every part is newer, so the run follows its fixed order: patcher (lua data), library, manual,
// translator. The patcher is a program and is never unpacked, so the extractor sees only three
// kinds. All four flags end up set, so update.dat takes the offer unchanged and the closing
// message names the translator version.
TEST_F(UpdateRunTest, EveryNewerPartIsInstalledInOrderAndTheTranslatorAnnounced) {
  const OfferedVersions offered{{1, 0, 0, 0}, {1, 4, 2, 0}, {1, 5, 0, 0},
                                {1, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}};
  offer(offered);
  fake.site.served[remote(L"ZORpatcher.exe")] = kSigned + " patcher";
  fake.site.served[remote(L"lib.zip")] = "lib/common.j=library";
  fake.site.served[remote(L"manual-en.zip")] = "manual.html=manual";
  fake.site.served[remote(L"Krell_Quillforge_v01040200_exe.zip")] =
      "Quillforge.exe=" + kSigned + " new";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(requestedNames(),
            (std::vector<std::wstring>{L"update.new", L"ZORpatcher.exe", L"lib.zip",
                                       L"manual-en.zip", L"Krell_Quillforge_v01040200_exe.zip"}));
  EXPECT_EQ(fake.ui.statuses, (std::vector<std::wstring>{
                                  L"Checking for updates...", L"Downloading new lua data...",
                                  L"Downloading library data...", L"Downloading updated manual...",
                                  L"Downloading program updates..."}));
  auto& files = fake.files.files;
  EXPECT_EQ(files.at(kFolder + L"lib\\common.j"), "library");
  // run creates the lib folder before it unpacks the library archive.
  EXPECT_EQ(fake.files.folders.count(kFolder + L"lib"), 1u);
  EXPECT_EQ(files.at(kFolder + L"manual.html"), "manual");
  EXPECT_EQ(files.at(kFolder + L"Quillforge.exe"), kSigned + " new");
  EXPECT_EQ(fake.extractor.kinds,
            (std::vector<ArchiveKind>{ArchiveKind::kLibrary, ArchiveKind::kManual,
                                      ArchiveKind::kTranslator}));
  // Each download is gone afterwards: unpack removes the archive it read, runPatcher removes the
  // patcher, and keepIndex removes update.new.
  for (const wchar_t* gone : {L"ZORpatcher.exe", L"lib.zip", L"manual-en.zip", L"Quillforge.exe_",
                              L"Quillforge.exe.new", L"update.new"}) {
    EXPECT_EQ(files.count(kFolder + gone), 0u) << gone;
  }
  EXPECT_EQ(files.at(kFolder + L"update.dat"), indexBytes(offered));
  EXPECT_EQ(onlyMessage(), L"Krell updated to version 1.4.2.0!");
  // The closing message has no owner; the index alone is fetched within its small limit.
  EXPECT_FALSE(fake.ui.messages[0].owned);
  // Every download except the index uses downloadFile's default limit; run fetches the index with
  // kIndexDownloadLimit.
  EXPECT_EQ(fake.site.limits,
            (std::vector<std::uint64_t>{kIndexDownloadLimit, kFileDownloadLimit, kFileDownloadLimit,
                                        kFileDownloadLimit, kFileDownloadLimit}));
  // The window shows each download's progress.
  EXPECT_FALSE(fake.ui.progress.empty());
}

// Only the library is newer. programInstalled_ stays clear and libraryInstalled_ is set, so a loud
// run gets the package-updated text.
TEST_F(UpdateRunTest, OtherPartsAloneArePackageUpdated) {
  OfferedVersions offered = current;
  offered.library = {1, 0, 1, 0};
  offer(offered);
  fake.site.served[remote(L"lib.zip")] = "lib/a.j=a";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(onlyMessage(), L"Krell package updated.");
}

// The served HTML cannot be read as an archive. unpack removes it, sets somethingFailed_ and
// returns kNotDone, so closingMessage gives the site-problems text, which run shows with the error
// icon. keepIndex records the library version that was installed before, so the next run fetches
// the library again.
TEST_F(UpdateRunTest, AnArchiveThatCannotBeUnpackedIsTriedAgainAndNotCalledUpToDate) {
  OfferedVersions offered = current;
  offered.library = {1, 0, 1, 0};
  offer(offered);
  fake.site.served[remote(L"lib.zip")] = "<html>not an archive</html>";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(onlyMessage(), L"Some problems with update site.\nPlease try again later.");
  EXPECT_EQ(fake.ui.messages[0].icon, MessageIcon::kError);
  EXPECT_EQ(fake.files.files.count(kFolder + L"lib.zip"), 0u);
  OfferedVersions recorded = offered;
  recorded.library = current.library;
  EXPECT_EQ(fake.files.files.at(kFolder + L"update.dat"), indexBytes(recorded));
}

// development_ checks the settings' branch value against "development". The translator is fetched
// only when chosen_ is newer than the installed 1.4.1.5. So the first and fourth cases, whose
// chosen build is older, request nothing but the index.
TEST_F(UpdateRunTest, TheChosenBranchNeverDowngradesTheTranslator) {
  struct Case {
    const char* settings;
    Version stable, development;
    const wchar_t* expectedArchive;  // nullptr: no translator download
  } cases[] = {
      {"branch=development\r\n", {1, 4, 2, 0}, {1, 4, 0, 9}, nullptr},
      {"branch=development\r\n", {1, 4, 0, 0}, {1, 5, 0, 0}, L"Krell_Quillforge_v01050000_exe.zip"},
      {"branch = develop ment\r\n",
       {1, 4, 0, 0},
       {1, 5, 0, 0},
       L"Krell_Quillforge_v01050000_exe.zip"},
      {"branch=development\r\nbranch=stable\r\n", {1, 4, 2, 0}, {1, 4, 0, 0}, nullptr},
      {"BRANCH=development\r\n", {1, 4, 2, 0}, {1, 5, 0, 0}, L"Krell_Quillforge_v01040200_exe.zip"},
      {"", {100, 2, 0, 3}, {0, 0, 0, 0}, L"Krell_Quillforge_v100020003_exe.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Package fresh;
    fresh.fake.files.files[kFolder + L"update.ini"] = c.settings;
    OfferedVersions offered = current;
    offered.stable = c.stable;
    offered.development = c.development;
    fresh.offer(offered);
    fresh.run(L" /silent");
    std::vector<std::wstring> expected{L"update.new"};
    if (c.expectedArchive) expected.push_back(c.expectedArchive);
    EXPECT_EQ(fresh.requestedNames(), expected);
  }
}

// The lang=ru setting selects the Russian texts, and run builds the manual archive name
// manual-ru.zip from texts_.language().
TEST_F(UpdateRunTest, RussianSettingOnAnEnglishSystemSpeaksRussianAndFetchesTheRussianManual) {
  fake.files.files[kFolder + L"update.ini"] = "lang=ru\r\n";
  OfferedVersions offered = current;
  offered.manual = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[remote(L"manual-ru.zip")] = "manual.html=m";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"manual-ru.zip"}));
  EXPECT_EQ(fake.ui.statuses.front(), L"Проверяю обновления...");
  EXPECT_EQ(onlyMessage(), L"Сопутствующие файлы обновлены!");
}

TEST_F(UpdateRunTest, LegacyVersionFileIsReadOnceWhenThereIsNoLastIndex) {
  const std::wstring legacy = kFolder + L"krcv.dll";
  fake.files.files[legacy] = "legacy";
  fake.versions.strings[legacy] = {
      {L"LuaVersion", L"1.0.0.0"}, {L"LibVersion", L"1.0.0"}, {L"ManVersion", L" 2. 0.0.0"}};
  OfferedVersions offered = current;
  offered.manual = {2, 0, 0, 0};  // equal to the legacy value: not newer
  offer(offered);
  fake.site.served[remote(L"manual-en.zip")] = "";

  // With a last index, the legacy file is neither read nor removed.
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(fake.files.reads.count(legacy), 0u);
  EXPECT_EQ(fake.files.files.count(legacy), 1u);

  // Without update.dat, installedParts reads the three legacy values, which the fake counts as
  // three reads of the file, and then removes the file. A value that gives no version becomes all
  // zeros through value_or.
  Package fresh;
  fresh.fake.files.files.erase(kFolder + L"update.dat");
  fresh.fake.files.files[legacy] = "legacy";
  fresh.fake.versions.strings = fake.versions.strings;
  fresh.offer(offered);
  fresh.fake.site.served[remote(L"lib.zip")] = "";
  EXPECT_EQ(fresh.run(L" /silent"), kExitDone);
  // Three numbers are not a version: the library counts as not installed. Lua and the manual
  // are current.
  EXPECT_EQ(fresh.requestedNames(), (std::vector<std::wstring>{L"update.new", L"lib.zip"}));
  EXPECT_EQ(fresh.fake.files.files.count(legacy), 0u);
  EXPECT_EQ(fresh.fake.files.reads.at(legacy), 3);
}

// With a newer updater offered, selfUpdate fetches the successor (the own path plus "_") and the
// self-delete program, checks both, and starts the self-delete program without waiting. A started
// hand-over ends with kExitFailed. A start that fails still counts as handed over but ends with
// kExitDone. Either way run returns before installedParts and before keepIndex.
TEST_F(UpdateRunTest, SelfUpdateHandsOverToTheSelfDeleteProgramWithEveryPathQuoted) {
  struct Case {
    const wchar_t* arguments;
    bool startFails;
    int exitCode;
    const wchar_t* modeSwitch;
  } cases[] = {{L"", false, kExitFailed, L"/loud"},
               {L" /silent", false, kExitFailed, L"/silent"},
               {L"", true, kExitDone, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Package fresh;
    OfferedVersions offered = current;
    offered.updater = {1, 0, 0, 1};
    offered.library = {9, 0, 0, 0};
    fresh.offer(offered);
    fresh.fake.site.served[remote(L"QFupdate.exe")] = kSigned + " updater";
    fresh.fake.site.served[remote(L"QFU_selfdel.exe")] = kSigned + " self-delete";
    fresh.fake.processes.startFails = c.startFails;
    const std::string lastIndex = fresh.fake.files.files.at(kFolder + L"update.dat");

    EXPECT_EQ(fresh.run(c.arguments), c.exitCode);
    EXPECT_EQ(fresh.requestedNames(),
              (std::vector<std::wstring>{L"update.new", L"QFupdate.exe", L"QFU_selfdel.exe"}));
    EXPECT_EQ(fresh.fake.files.files.at(kOwnPath + L"_"), kSigned + " updater");
    // Nothing else happens: the index waits for the next start, the last one stays.
    EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"update.new"), 1u);
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), lastIndex);
    EXPECT_TRUE(fresh.fake.ui.messages.empty());
    if (c.modeSwitch) {
      ASSERT_EQ(fresh.fake.processes.started.size(), 1u);
      // The self-delete program receives its own path, the old updater's path and the successor's
      // path, each quoted because the folder name has a space, followed by the mode switch taken
      // from loud_.
      EXPECT_EQ(fresh.fake.processes.started[0].commandLine,
                L"\"C:\\Games\\Krell Tools\\QFU_selfdel.exe\" \"C:\\Games\\Krell "
                L"Tools\\QFupdate.exe\" \"C:\\Games\\Krell Tools\\QFupdate.exe_\" " +
                    std::wstring(c.modeSwitch));
      EXPECT_FALSE(fresh.fake.processes.started[0].waited);
    }
  }
}

// The hand-over flag counts only as tokens[2] and is compared case-sensitively. When it is set,
// the newer updater offer is logged and skipped, and the run goes on to the library.
TEST_F(UpdateRunTest, AnUpdaterStartedAfterAFailedHandOverDoesNotHandOverAgain) {
  OfferedVersions offered = current;
  offered.updater = {1, 0, 0, 1};
  offered.library = {1, 1, 0, 0};
  struct Case {
    const wchar_t* arguments;
    bool handsOver;
  } cases[] = {{L" /silent /handover-failed", false},
               {L" /loud /handover-failed", false},
               // Only as the second switch: as the first it is an ordinary loud run.
               {L" /handover-failed", true},
               {L" /silent /HANDOVER-FAILED", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Package fresh;
    fresh.offer(offered);
    fresh.fake.site.served[remote(L"QFupdate.exe")] = kSigned + " updater";
    fresh.fake.site.served[remote(L"QFU_selfdel.exe")] = kSigned + " self-delete";
    fresh.fake.site.served[remote(L"lib.zip")] = "lib/a.j=a";
    EXPECT_EQ(fresh.run(c.arguments), c.handsOver ? kExitFailed : kExitDone);
    EXPECT_EQ(fresh.fake.processes.started.size(), c.handsOver ? 1u : 0u);
    // Without the hand-over the rest of the run goes on; the next start tries it again.
    if (!c.handsOver) {
      EXPECT_EQ(fresh.requestedNames(), (std::vector<std::wstring>{L"update.new", L"lib.zip"}));
    }
  }
}

TEST_F(UpdateRunTest, UntrustedSuccessorIsDeletedAndTheRunGoesOn) {
  struct Case {
    const char* successor;
    const char* selfDelete;
    const wchar_t* signer;   // in installation.ini
    const wchar_t* refused;  // the file the user is told of
  } cases[] = {
      {"unsigned updater", "", L"aaaa", L"QFupdate.exe"},
      {"signed by ffff", "", L"aaaa", L"QFupdate.exe"},
      {"", "unsigned", L"aaaa", L"QFU_selfdel.exe"},
      // The installation names no signer: nobody is trusted.
      {"", "", nullptr, L"QFupdate.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.successor);
    Package fresh;
    if (!c.signer) {
      fresh.fake.files.files[kFolder + L"installation.ini"] = "site=https://site.test/krell\r\n";
    }
    OfferedVersions offered = current;
    offered.updater = {2, 0, 0, 0};
    fresh.offer(offered);
    fresh.fake.site.served[remote(L"QFupdate.exe")] =
        *c.successor ? std::string(c.successor) : kSigned;
    fresh.fake.site.served[remote(L"QFU_selfdel.exe")] =
        *c.selfDelete ? std::string(c.selfDelete) : kSigned;
    EXPECT_EQ(fresh.run(), kExitDone);
    EXPECT_TRUE(fresh.fake.processes.started.empty());
    EXPECT_EQ(fresh.fake.files.files.count(kOwnPath + L"_"), 0u);
    EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"QFU_selfdel.exe"), 0u);
    // The refusal is said; "up to date" would not be true.
    EXPECT_EQ(fresh.onlyMessage(), L"The downloaded file " + std::wstring(c.refused) +
                                       L" is not signed by the Krell publisher and was not "
                                       L"installed.");
  }
}

// runPatcher passes "i" and the parent of the package folder with its trailing backslash. It
// starts the patcher in the package folder, waits for it, and removes the file only after the
// start returns.
TEST_F(UpdateRunTest, PatcherRunsOnTheParentFolderAndIsWaitedForAndRemoved) {
  OfferedVersions offered = current;
  offered.lua = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[remote(L"ZORpatcher.exe")] = kSigned;
  bool patcherThereWhileRunning = false;
  fake.processes.whileRunning = [this, &patcherThereWhileRunning](const auto&) {
    patcherThereWhileRunning = fake.files.exists(kFolder + L"ZORpatcher.exe");
  };
  EXPECT_EQ(run(), kExitDone);
  ASSERT_EQ(fake.processes.started.size(), 1u);
  const auto& patcher = fake.processes.started[0];
  EXPECT_EQ(patcher.commandLine, L"\"C:\\Games\\Krell Tools\\ZORpatcher.exe\" i \"C:\\Games\\\"");
  EXPECT_EQ(patcher.currentFolder, kFolder);
  EXPECT_TRUE(patcher.waited);
  EXPECT_TRUE(patcherThereWhileRunning);
  EXPECT_EQ(fake.files.files.count(kFolder + L"ZORpatcher.exe"), 0u);
  EXPECT_EQ(onlyMessage(), L"Krell package updated.");
}

// The foreign signer makes checkSigned remove the patcher, so runPatcher returns kNotDone and
// luaInstalled_ stays clear while the library installs. keepIndex then records the installed lua
// version together with the new library. The next run, given the same offer, therefore fetches
// only the patcher.
TEST_F(UpdateRunTest, UntrustedPatcherIsNeverStartedAndTriedAgainNextRun) {
  OfferedVersions offered = current;
  offered.lua = {1, 1, 0, 0};
  offered.library = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[remote(L"ZORpatcher.exe")] = "signed by somebody else";
  fake.site.served[remote(L"lib.zip")] = "lib/a.j=a";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(fake.processes.started.empty());
  EXPECT_EQ(fake.files.files.count(kFolder + L"ZORpatcher.exe"), 0u);
  // There are two boxes: the refusal from checkSigned, then the closing message, because a part
  // was installed.
  ASSERT_EQ(fake.ui.messages.size(), 2u);
  EXPECT_EQ(fake.ui.messages[0].text,
            L"The downloaded file ZORpatcher.exe is not signed by the Krell publisher and was not "
            L"installed.");
  EXPECT_EQ(fake.ui.messages[1].text, L"Krell package updated.");
  // update.dat keeps the lua data that is installed, and takes the library that now is.
  OfferedVersions recorded = offered;
  recorded.lua = current.lua;
  EXPECT_EQ(fake.files.files.at(kFolder + L"update.dat"), indexBytes(recorded));

  // The next run offers the same and tries the patcher again; now it is signed.
  fake.site.requested.clear();
  fake.site.served[remote(L"ZORpatcher.exe")] = kSigned;
  // The same Package runs again, so the files and all fake state carry over. Only the requested
  // list was cleared, which is why the started processes go from zero to one.
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"ZORpatcher.exe"}));
  EXPECT_EQ(fake.processes.started.size(), 1u);
  EXPECT_EQ(fake.files.files.at(kFolder + L"update.dat"), indexBytes(offered));
}

// The library download fails. downloadFile shows the mapped text and throws NetworkFailure, which
// runUpdater turns into kExitFailed. The manual is never requested and keepIndex never runs, so
// update.dat stays as it was. Download errors are shown even in a silent run.
TEST_F(UpdateRunTest, NetworkFailureShowsItsTextAndEndsTheRunKeepingTheLastIndex) {
  struct Case {
    DownloadResult result;
    const wchar_t* text;
  } cases[] = {
      {DownloadResult::kResourceNotFound,
       L"https://site.test/krell/lib.zip not found.\n Maybe you are offline?"},
      {DownloadResult::kCannotConnect,
       L"Cannot connect to update site.\nPlease check your connection or firewall!"},
      {DownloadResult::kConnectionTimeout,
       L"Cannot connect to update site.\nPlease check your connection or firewall!"},
      {DownloadResult::kObjectNotFound,
       L"Some problems with update site.\nPlease try again later."},
      {DownloadResult::kDownloadFailure,
       L"Update download failed!\nPlease check your connection or firewall!"},
      {DownloadResult::kOutOfMemory, L"Insufficient memory to complete the operation!"},
      {DownloadResult::kUnknownFailure, L"Unknown error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Package fresh;
    OfferedVersions offered = current;
    offered.library = {1, 1, 0, 0};
    offered.manual = {1, 1, 0, 0};
    fresh.offer(offered);
    fresh.fake.site.failing[remote(L"lib.zip")] = c.result;
    const std::string lastIndex = fresh.fake.files.files.at(kFolder + L"update.dat");
    EXPECT_EQ(fresh.run(L" /silent"), kExitFailed);
    EXPECT_EQ(fresh.onlyMessage(), c.text);
    EXPECT_EQ(fresh.fake.ui.messages[0].icon, MessageIcon::kError);
    EXPECT_EQ(fresh.fake.ui.messages[0].caption, L"Krell AutoUpdate");
    EXPECT_EQ(fresh.requestedNames(), (std::vector<std::wstring>{L"update.new", L"lib.zip"}));
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), lastIndex);
  }
}

// downloadFile removes an old local copy before fetching. When that removal fails, it shows
// kDeletionFailedFormat with the path and returns kNotDone, and run ends with kExitDone before any
// request. That message is never translated, unlike the offline case, whose Russian text comes
// from messageForResult.
TEST_F(UpdateRunTest, AnIndexThatCannotBeFetchedEndsTheRunQuietlyOrWithItsError) {
  // An old copy that cannot be removed: the English message naming it, exit code 0.
  fake.files.files[kFolder + L"update.new"] = "old";
  fake.files.locked.insert(kFolder + L"update.new");
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(onlyMessage(), L"Error deleting local file 'C:\\Games\\Krell Tools\\update.new'");
  EXPECT_TRUE(fake.site.requested.empty());

  Package offline;
  offline.fake.site.failing[remote(L"update.new")] = DownloadResult::kCannotConnect;
  offline.fake.files.files[kFolder + L"update.ini"] = "lang=ru\r\n";
  EXPECT_EQ(offline.run(), kExitFailed);
  EXPECT_EQ(offline.onlyMessage(),
            L"Невозможно подключиться к сайту обновлений.\nПожалуйста, проверьте подключение и "
            L"файрвол!");
  // Download errors are owned by the progress window, which a loud run opened before fetching.
  EXPECT_TRUE(offline.fake.ui.messages[0].owned);
}

// The locked lib.zip stops only the library step. downloadFile returns kNotDone without making a
// request, libraryInstalled_ stays clear, and the manual step still runs. keepIndex keeps the
// installed library version so the library is tried again.
TEST_F(UpdateRunTest, APartWhoseOldFileCannotBeRemovedIsSkippedAndTheNextOneRuns) {
  OfferedVersions offered = current;
  offered.library = {1, 1, 0, 0};
  offered.manual = {1, 1, 0, 0};
  offer(offered);
  fake.files.files[kFolder + L"lib.zip"] = "stale";
  fake.files.locked.insert(kFolder + L"lib.zip");
  fake.site.served[remote(L"manual-en.zip")] = "manual.html=m";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"manual-en.zip"}));
  ASSERT_EQ(fake.ui.messages.size(), 2u);
  EXPECT_EQ(fake.ui.messages[0].text,
            L"Error deleting local file 'C:\\Games\\Krell Tools\\lib.zip'");
  EXPECT_EQ(fake.ui.messages[1].text, L"Krell package updated.");
  // The skipped library is still to be installed.
  OfferedVersions recorded = offered;
  recorded.library = current.library;
  EXPECT_EQ(fake.files.files.at(kFolder + L"update.dat"), indexBytes(recorded));
}

TEST_F(UpdateRunTest, LeftoversOfAnEarlierSelfUpdateOrAStoppedRunGoFirst) {
  const std::vector<std::wstring> leftovers = {kFolder + L"QFU_selfdel.exe",
                                               kFolder + L"Quillforge.exe_",
                                               kOwnPath + L"_",
                                               kFolder + L"Quillforge.exe.new",
                                               kFolder + L"SFmpq.dll_",
                                               kFolder + L"~QFupdate-unpacking.tmp"};
  for (const std::wstring& path : leftovers) fake.files.files[path] = "left over";
  run(L" /silent");
  ASSERT_GE(fake.files.removed.size(), leftovers.size());
  EXPECT_EQ(std::vector<std::wstring>(fake.files.removed.begin(),
                                      fake.files.removed.begin() + leftovers.size()),
            leftovers);
  EXPECT_EQ(fake.site.requested.size(), 1u);
}

// Each archive carries entries aimed at the settings, at DLL names the updater could load, and at
// other programs. The expected map lists every file after the run, so any planted entry the
// extractor wrote would make the comparison fail. The log is taken out of the copy because its
// lines are checked separately below.
TEST_F(UpdateRunTest, EachArchiveWritesOnlyWhatItIsFor) {
  OfferedVersions offered = current;
  offered.stable = {1, 4, 2, 0};
  offered.library = {1, 1, 0, 0};
  offered.manual = {1, 1, 0, 0};
  offer(offered);
  const std::string installation = fake.files.files.at(kFolder + L"installation.ini");
  // Each archive tries to plant what a hostile site would: settings, a DLL the updater would
  // load, programs the editor runs.
  const std::string planted =
      "installation.ini=site=https://evil.test/\nversion.dll=dll\nwinhttp.DLL. =dll\n"
      "SFmpq.dll=mpq\nQFupdate.exe.local/crypt32.dll=dll\n";
  fake.site.served[remote(L"lib.zip")] = planted + "lib/common.j=library\n";
  fake.site.served[remote(L"manual-en.zip")] = planted + "lib/evil.j=x\nguide/index.html=guide\n";
  fake.site.served[remote(L"Krell_Quillforge_v01040200_exe.zip")] =
      planted + "bin/Quillforge.exe=" + kSigned + " nested\nQuillforge.exe=" + kSigned + " new\n";
  EXPECT_EQ(run(L" /silent"), kExitDone);

  std::map<std::wstring, std::string> expected = {
      {kFolder + L"installation.ini", installation},   {kOwnPath, "updater"},
      {kFolder + L"Quillforge.exe", kSigned + " new"}, {kFolder + L"SFmpq.dll", "mpq"},
      {kFolder + L"update.dat", indexBytes(offered)},  {kFolder + L"lib\\common.j", "library"},
      {kFolder + L"guide\\index.html", "guide"},
  };
  auto files = fake.files.files;
  files.erase(kFolder + L"QFupdate.log");
  EXPECT_EQ(files, expected);
  EXPECT_EQ(onlyMessage(), L"Krell updated to version 1.4.2.0!");
  const std::string log = fake.files.files.at(kFolder + L"QFupdate.log");
  // unpack logs each skipped entry with the reason the extractor reports, up to
  // kSkippedEntriesLogged entries per archive.
  for (const char* line : {"skipped installation.ini in lib.zip: outside lib/",
                           "skipped version.dll in manual-en.zip: a program or settings file",
                           "skipped lib/evil.j in manual-en.zip: inside the library folder",
                           "skipped bin/Quillforge.exe in Krell_Quillforge_v01040200_exe.zip"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// The translator is unpacked under its staged name, its signature is checked, and only then is it
// renamed over the installed one. A failed signature shows the refusal. A missing translator, an
// unreadable archive or a locked installed file each set somethingFailed_, so the closing message
// is the site-problems text. programInstalled_ stays clear in every case.
TEST_F(UpdateRunTest, TheInstalledTranslatorStaysUnlessTheNewOneIsSignedAndCanTakeItsPlace) {
  struct Case {
    const char* name;
    std::string archive;
    bool locked;  // the installed translator is in use
    bool told;    // the user reads the refusal, else that the site has problems
  } cases[] = {
      {"unsigned", "Quillforge.exe=MZ unsigned", false, true},
      {"foreign signer", "Quillforge.exe=signed by somebody else", false, true},
      {"no translator in the archive", "readme.txt=hello", false, false},
      {"not an archive", "<html>the site's own page</html>", false, false},
      {"installed one in use", "Quillforge.exe=" + kSigned + " new", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package fresh;
    OfferedVersions offered = current;
    offered.stable = {1, 4, 2, 0};
    fresh.offer(offered);
    fresh.fake.site.served[remote(L"Krell_Quillforge_v01040200_exe.zip")] = c.archive;
    if (c.locked) fresh.fake.files.locked.insert(kFolder + L"Quillforge.exe");
    EXPECT_EQ(fresh.run(), kExitDone);
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"Quillforge.exe"), "translator");
    for (const wchar_t* gone : {L"Quillforge.exe.new", L"Quillforge.exe_"}) {
      EXPECT_EQ(fresh.fake.files.files.count(kFolder + gone), 0u) << gone;
    }
    // Never "updated to version": the program flag stays clear.
    std::vector<std::wstring> shown;
    for (const auto& message : fresh.fake.ui.messages) shown.push_back(message.text);
    std::vector<std::wstring> expected;
    if (c.told) {
      expected.push_back(
          L"The downloaded file Quillforge.exe is not signed by the Krell publisher and was not "
          L"installed.");
    } else {
      expected.push_back(L"Some problems with update site.\nPlease try again later.");
    }
    EXPECT_EQ(shown, expected);
  }
}

// indexIsDamaged refuses an index longer than kIndexDownloadLimit or one with any field above
// 65535. run reads up to the limit plus one byte, so tooLong's single extra byte is seen. A
// refused index is removed, update.dat is left alone, and the run shows the site-problems text and
// ends with kExitFailed in both modes.
TEST_F(UpdateRunTest, AnIndexThatCannotBeRealIsRefusedAndTheLastOneKept) {
  std::string tooLong = indexBytes(current);
  tooLong.resize(kIndexDownloadLimit + 1, '\0');
  OfferedVersions huge = current;
  // 65536 is one above kLargestVersionField, so this one field is enough to refuse the whole
  // index.
  huge.library = {1, 65536, 0, 0};
  struct Case {
    const char* name;
    std::string index;
  } cases[] = {
      {"an error page",
       "<html><body>Welcome to our parking page</body></html>\r\n" + std::string(100, ' ')},
      {"a field no version block holds", indexBytes(huge)},
      {"longer than any index", tooLong},
  };
  for (const Case& c : cases) {
    for (const wchar_t* arguments : {L"", L" /silent"}) {
      SCOPED_TRACE(std::string(c.name) + (*arguments ? " silent" : " loud"));
      Package fresh;
      fresh.fake.site.served[remote(L"update.new")] = c.index;
      const std::string lastIndex = fresh.fake.files.files.at(kFolder + L"update.dat");
      EXPECT_EQ(fresh.run(arguments), kExitFailed);
      EXPECT_EQ(fresh.requestedNames(), std::vector<std::wstring>{L"update.new"});
      EXPECT_EQ(fresh.onlyMessage(), L"Some problems with update site.\nPlease try again later.");
      EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), lastIndex);
      EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"update.new"), 0u);
    }
  }
  // The largest field a version block holds is a version.
  Package largest;
  OfferedVersions offered = current;
  // 65535 in every field passes the check; the library is installed and the offer is recorded
  // exactly as given.
  offered.library = {65535, 65535, 65535, 65535};
  largest.offer(offered);
  largest.fake.site.served[remote(L"lib.zip")] = "lib/a.j=a";
  EXPECT_EQ(largest.run(L" /silent"), kExitDone);
  EXPECT_EQ(largest.fake.files.files.at(kFolder + L"update.dat"), indexBytes(offered));
}

// trustedSigners adds the signers named in the updater's own "Signers" version string to the
// pinned ones. So a patcher signed only by b is started when the own file vouches for b. The own
// file is a built image, so that its version block can be read.
TEST_F(UpdateRunTest, AnUpdaterVouchesForSignersInItsOwnVersionBlock) {
  // The installation pins signer a; the updater's own version block names signer b, the
  // certificate that succeeds it. A patcher signed by b alone is then trusted.
  const std::string successorSigned = "signed by " + std::string(64, 'b');
  struct Case {
    const char* name;
    std::wstring vouched;  // the updater's own "Signers" value; empty: none
    bool trusted;
  } cases[] = {
      {"no value", L"", false},
      {"the successor", std::wstring(64, L'b'), true},
      {"the successor among others", L"1234," + std::wstring(64, L'B') + L",", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package fresh;
    testing::PeImageContents contents;
    contents.fileVersion = Version{1, 0, 0, 0};
    testing::VersionStringBlock block{L"040904E4", {{L"FileVersion", L"1.0.0.0"}}};
    // Only the Signers value differs between cases; the FileVersion value is the same in all.
    if (!c.vouched.empty()) block.values.push_back({L"Signers", c.vouched});
    contents.stringBlocks.push_back(block);
    fresh.fake.files.files[kOwnPath] = testing::buildPeWithVersion(contents);
    OfferedVersions offered = current;
    offered.lua = {1, 1, 0, 0};
    fresh.offer(offered);
    fresh.fake.site.served[remote(L"ZORpatcher.exe")] = successorSigned;
    EXPECT_EQ(fresh.run(L" /silent"), kExitDone);
    EXPECT_EQ(fresh.fake.processes.started.size(), c.trusted ? 1u : 0u);
  }
}

// The log file is bounded by kRunLogLimit. An older log close to that limit must lose its oldest
// lines whole to make room. The new entry lists, in order, each fetch, the patcher refusal, the
// unpack count with its one skipped entry, and the exit code that runUpdater adds last.
TEST_F(UpdateRunTest, EachRunLeavesABoundedLogOfWhatItDid) {
  OfferedVersions offered = current;
  offered.lua = {1, 1, 0, 0};
  offered.library = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[remote(L"ZORpatcher.exe")] = "unsigned";
  fake.site.served[remote(L"lib.zip")] = "lib/a.j=a\nversion.dll=x\n";
  // An older log, nearly full, whose oldest lines must make room.
  std::string older;
  // Adds older lines until the log is within 100 bytes of the limit, so the new entry cannot fit
  // without cutting.
  for (int i = 0; older.size() < kRunLogLimit - 100; ++i) {
    older += "2026-01-01 00:00:00 an older run " + std::to_string(i) + "\r\n";
  }
  fake.files.files[kFolder + L"QFupdate.log"] = older;
  fake.clock.time = L"2026-12-17 22:11:50";
  EXPECT_EQ(run(L" /silent"), kExitDone);

  const std::string log = fake.files.files.at(kFolder + L"QFupdate.log");
  EXPECT_LE(log.size(), kRunLogLimit);
  // rfind at position 0 checks that the log still starts with a whole older line.
  EXPECT_EQ(log.rfind("2026-01-01 00:00:00 an older run ", 0), 0u) << "cut inside a line";
  const std::string entry = log.substr(log.find("2026-12-17 22:11:50"));
  EXPECT_EQ(entry,
            "2026-12-17 22:11:50 update run /silent, QFupdate 1.0.0.0\r\n"
            "  fetched https://site.test/krell/update.new\r\n"
            "  fetched https://site.test/krell/ZORpatcher.exe\r\n"
            "  refused ZORpatcher.exe: not signed by a trusted signer\r\n"
            "  fetched https://site.test/krell/lib.zip\r\n"
            "  unpacked lib.zip: files written 1, entries skipped 1\r\n"
            "  skipped version.dll in lib.zip: outside lib/\r\n"
            "  ended with exit code 0\r\n");
}

// The locked self-delete program survives the leftover removal at the start. onFetch unlocks it
// during the index fetch, and the second removeIfThere after keepIndex deletes it.
TEST_F(UpdateRunTest, ASelfDeleteProgramStillEndingAtTheStartGoesAtTheEnd) {
  const std::wstring selfDelete = kFolder + L"QFU_selfdel.exe";
  fake.files.files[selfDelete] = "ending";
  fake.files.locked.insert(selfDelete);
  // It ends while the index is fetched.
  fake.site.onFetch = [this](const std::wstring&) { fake.files.locked.clear(); };
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(fake.files.files.count(selfDelete), 0u);
}

// A loud run opens the progress window first and returns kExitFailed without any request when it
// cannot. The second, silent run uses the same Package and never opens the window, so it goes on
// and ends with kExitDone.
TEST_F(UpdateRunTest, NoProgressWindowInLoudModeEndsAtOnce) {
  fake.ui.windowFails = true;
  EXPECT_EQ(run(), kExitFailed);
  EXPECT_TRUE(fake.site.requested.empty());
  EXPECT_EQ(run(L" /silent"), kExitDone);
}

// /ask is handled before any update run. Yes returns kExitAskYes; No shows the note about enabling
// later and returns kExitAskNo.
TEST_F(UpdateRunTest, FirstRunQuestion) {
  fake.ui.answers = {Answer::kYes};
  EXPECT_EQ(run(L" /ask"), kExitAskYes);
  ASSERT_EQ(fake.ui.messages.size(), 1u);
  EXPECT_EQ(fake.ui.messages[0].text, L"Do you want to enable Krell updater?");
  EXPECT_EQ(fake.ui.messages[0].caption, L"Krell");
  EXPECT_EQ(fake.ui.messages[0].buttons, MessageButtons::kYesNo);
  EXPECT_EQ(fake.ui.messages[0].icon, MessageIcon::kNone);

  Package no;
  no.fake.ui.answers = {Answer::kNo};
  no.fake.languages.system = 0x0819;  // Russian (Moldova): the primary language decides
  EXPECT_EQ(no.run(L" /ask"), kExitAskNo);
  ASSERT_EQ(no.fake.ui.messages.size(), 2u);
  EXPECT_EQ(no.fake.ui.messages[1].text,
            L"Вы всегда можете включить автообновление из меню Krell.");
  EXPECT_EQ(no.fake.ui.messages[1].buttons, MessageButtons::kOk);
  // The question touches no file and no site.
  EXPECT_TRUE(no.fake.site.requested.empty());
  EXPECT_TRUE(no.fake.files.removed.empty());
}

// /options builds the dialog with the own path and returns whatever runOptionsDialog returns; the
// dialog's settings path is expected to be update.ini in the package folder.
TEST_F(UpdateRunTest, OptionsSwitchRunsTheDialogAndReturnsItsResult) {
  std::wstring settingsPath;
  fake.ui.onOptions = [&settingsPath](OptionsDialog& dialog) {
    settingsPath = dialog.settingsPath();
    return 1;
  };
  EXPECT_EQ(run(L" /options"), 1);
  EXPECT_EQ(settingsPath, kFolder + L"update.ini");
  EXPECT_TRUE(fake.site.requested.empty());
}

}  // namespace
}  // namespace qfu
