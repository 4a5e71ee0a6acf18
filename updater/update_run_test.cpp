#include "updater/update_run.h"

#include <gtest/gtest.h>

#include "updater/options_dialog.h"
#include "updater/test_support.h"

namespace qfu {
namespace {

using testing::FakePlatform;

const std::wstring kFolder = L"C:\\Games\\Krell Tools\\";
const std::wstring kOwnPath = kFolder + L"QFupdate.exe";
const std::wstring kSite = L"https://site.test/krell/";
const std::wstring kSigner(64, L'a');
const std::string kSigned = "signed by " + std::string(64, 'a');

std::string IndexBytes(const OfferedVersions& offered) {
  std::string bytes;
  for (const Version& v : {offered.updater, offered.stable, offered.development, offered.lua,
                           offered.library, offered.manual}) {
    for (const std::uint32_t n : {v.major, v.minor, v.build, v.revision}) {
      for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(n >> shift & 0xFF);
    }
  }
  return bytes;
}

std::wstring Remote(const std::wstring& name) { return kSite + name; }

// A complete, current installation: the updater 1.0.0.0, the translator 1.4.1.5, the MPQ
// library, and a last index whose lua data, library and manual are all 1.0.0.0.
struct Package {
  Package() {
    auto& files = fake.files.files;
    files[kFolder + L"installation.ini"] =
        "site=https://site.test/krell/\r\nsigner=" + std::string(64, 'a') + "\r\n";
    files[kOwnPath] = "updater";
    files[kFolder + L"Quillforge.exe"] = "translator";
    files[kFolder + L"SFmpq.dll"] = "mpq";
    fake.versions.fileVersions[kOwnPath] = {1, 0, 0, 0};
    fake.versions.fileVersions[kFolder + L"Quillforge.exe"] = {1, 4, 1, 5};
    files[kFolder + L"update.dat"] = IndexBytes(current);
    offer(current);
  }

  void offer(const OfferedVersions& offered) {
    fake.site.served[Remote(L"update.new")] = IndexBytes(offered);
  }

  int run(const std::wstring& arguments = L"") {
    return RunUpdater(L"\"" + kOwnPath + L"\"" + arguments, kOwnPath, fake.platform);
  }

  std::vector<std::wstring> requestedNames() const {
    std::vector<std::wstring> names;
    for (const auto& url : fake.site.requested) names.push_back(url.substr(kSite.size()));
    return names;
  }

  std::wstring onlyMessage() const {
    EXPECT_EQ(fake.ui.messages.size(), 1u);
    return fake.ui.messages.empty() ? std::wstring() : fake.ui.messages.back().text;
  }

  const OfferedVersions current{{1, 0, 0, 0}, {1, 4, 1, 5}, {1, 5, 0, 0},
                                {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  FakePlatform fake;
};

class UpdateRunTest : public ::testing::Test, public Package {};

TEST_F(UpdateRunTest, NothingOfferedIsUpToDateInLoudModeAndSilentInSilentMode) {
  struct Case {
    const wchar_t* arguments;
    bool loud;
  } cases[] = {{L"", true}, {L" /loud", true}, {L" /SILENT", true}, {L" /silent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Package fresh;
    fresh.fake.site.served[Remote(L"update.new")] = "";  // an empty index offers nothing
    EXPECT_EQ(fresh.run(c.arguments), kExitDone);
    EXPECT_EQ(fresh.requestedNames(), std::vector<std::wstring>{L"update.new"});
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
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), "");
    EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"update.new"), 0u);
  }
}

TEST_F(UpdateRunTest, MissingMpqLibraryIsFetchedAndAnnouncedEvenInSilentMode) {
  fake.files.files.erase(kFolder + L"SFmpq.dll");
  fake.site.served[Remote(L"SFmpq.dll")] = "mpq library";
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"SFmpq.dll"}));
  EXPECT_EQ(fake.files.files.at(kFolder + L"SFmpq.dll"), "mpq library");
  // The chosen translator version although no translator was installed by this run.
  EXPECT_EQ(onlyMessage(), L"Krell 1.4.1.5 is installed and ready to work!");
  EXPECT_FALSE(fake.ui.messages[0].owned);
}

TEST_F(UpdateRunTest, EveryNewerPartIsInstalledInOrderAndTheTranslatorAnnounced) {
  const OfferedVersions offered{{1, 0, 0, 0}, {1, 4, 2, 0}, {1, 5, 0, 0},
                                {1, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 0, 0}};
  offer(offered);
  fake.site.served[Remote(L"ZORpatcher.exe")] = kSigned + " patcher";
  fake.site.served[Remote(L"lib.zip")] = "lib\\common.j=library";
  fake.site.served[Remote(L"manual-en.zip")] = "manual.html=manual";
  fake.site.served[Remote(L"Krell_Quillforge_v01040200_exe.zip")] = "Quillforge.exe=new";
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
  EXPECT_EQ(fake.files.folders.count(kFolder + L"lib"), 1u);
  EXPECT_EQ(files.at(kFolder + L"manual.html"), "manual");
  EXPECT_EQ(files.at(kFolder + L"Quillforge.exe"), "new");
  for (const wchar_t* gone :
       {L"ZORpatcher.exe", L"lib.zip", L"manual-en.zip", L"Quillforge.exe_", L"update.new"}) {
    EXPECT_EQ(files.count(kFolder + gone), 0u) << gone;
  }
  EXPECT_EQ(files.at(kFolder + L"update.dat"), IndexBytes(offered));
  EXPECT_EQ(onlyMessage(), L"Krell updated to version 1.4.2.0!");
  // The window shows each download's progress.
  EXPECT_FALSE(fake.ui.progress.empty());
}

TEST_F(UpdateRunTest, OtherPartsAloneArePackageUpdated) {
  OfferedVersions offered = current;
  offered.library = {1, 0, 1, 0};
  offer(offered);
  fake.site.served[Remote(L"lib.zip")] = "";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(onlyMessage(), L"Krell package updated.");
}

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

TEST_F(UpdateRunTest, RussianSettingOnAnEnglishSystemSpeaksRussianAndFetchesTheRussianManual) {
  fake.files.files[kFolder + L"update.ini"] = "lang=ru\r\n";
  OfferedVersions offered = current;
  offered.manual = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[Remote(L"manual-ru.zip")] = "";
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
  fake.site.served[Remote(L"manual-en.zip")] = "";

  // With a last index, the legacy file is neither read nor removed.
  EXPECT_EQ(run(L" /silent"), kExitDone);
  EXPECT_EQ(fake.files.reads.count(legacy), 0u);
  EXPECT_EQ(fake.files.files.count(legacy), 1u);

  Package fresh;
  fresh.fake.files.files.erase(kFolder + L"update.dat");
  fresh.fake.files.files[legacy] = "legacy";
  fresh.fake.versions.strings = fake.versions.strings;
  fresh.offer(offered);
  fresh.fake.site.served[Remote(L"lib.zip")] = "";
  EXPECT_EQ(fresh.run(L" /silent"), kExitDone);
  // Three numbers are not a version: the library counts as not installed. Lua and the manual
  // are current.
  EXPECT_EQ(fresh.requestedNames(), (std::vector<std::wstring>{L"update.new", L"lib.zip"}));
  EXPECT_EQ(fresh.fake.files.files.count(legacy), 0u);
  EXPECT_EQ(fresh.fake.files.reads.at(legacy), 3);
}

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
    fresh.fake.site.served[Remote(L"QFupdate.exe")] = kSigned + " updater";
    fresh.fake.site.served[Remote(L"QFU_selfdel.exe")] = kSigned + " self-delete";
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
      EXPECT_EQ(fresh.fake.processes.started[0].commandLine,
                L"\"C:\\Games\\Krell Tools\\QFU_selfdel.exe\" \"C:\\Games\\Krell "
                L"Tools\\QFupdate.exe\" \"C:\\Games\\Krell Tools\\QFupdate.exe_\" " +
                    std::wstring(c.modeSwitch));
      EXPECT_FALSE(fresh.fake.processes.started[0].waited);
    }
  }
}

TEST_F(UpdateRunTest, UntrustedSuccessorIsDeletedAndTheRunGoesOn) {
  struct Case {
    const char* successor;
    const char* selfDelete;
    const wchar_t* signer;  // in installation.ini
  } cases[] = {
      {"unsigned updater", "", L"aaaa"},
      {"signed by ffff", "", L"aaaa"},
      {"", "unsigned", L"aaaa"},
      {"", "", nullptr},  // the installation names no signer: nobody is trusted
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
    fresh.fake.site.served[Remote(L"QFupdate.exe")] =
        *c.successor ? std::string(c.successor) : kSigned;
    fresh.fake.site.served[Remote(L"QFU_selfdel.exe")] =
        *c.selfDelete ? std::string(c.selfDelete) : kSigned;
    EXPECT_EQ(fresh.run(), kExitDone);
    EXPECT_TRUE(fresh.fake.processes.started.empty());
    EXPECT_EQ(fresh.fake.files.files.count(kOwnPath + L"_"), 0u);
    EXPECT_EQ(fresh.fake.files.files.count(kFolder + L"QFU_selfdel.exe"), 0u);
    EXPECT_EQ(fresh.onlyMessage(), L"Krell is up to date.");
  }
}

TEST_F(UpdateRunTest, PatcherRunsOnTheParentFolderAndIsWaitedForAndRemoved) {
  OfferedVersions offered = current;
  offered.lua = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[Remote(L"ZORpatcher.exe")] = kSigned;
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

TEST_F(UpdateRunTest, UntrustedPatcherIsNeverStarted) {
  OfferedVersions offered = current;
  offered.lua = {1, 1, 0, 0};
  offer(offered);
  fake.site.served[Remote(L"ZORpatcher.exe")] = "signed by somebody else";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_TRUE(fake.processes.started.empty());
  EXPECT_EQ(fake.files.files.count(kFolder + L"ZORpatcher.exe"), 0u);
  EXPECT_EQ(onlyMessage(), L"Krell is up to date.");
}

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
    fresh.fake.site.failing[Remote(L"lib.zip")] = c.result;
    const std::string lastIndex = fresh.fake.files.files.at(kFolder + L"update.dat");
    EXPECT_EQ(fresh.run(L" /silent"), kExitFailed);
    EXPECT_EQ(fresh.onlyMessage(), c.text);
    EXPECT_EQ(fresh.fake.ui.messages[0].icon, MessageIcon::kError);
    EXPECT_EQ(fresh.fake.ui.messages[0].caption, L"Krell AutoUpdate");
    EXPECT_EQ(fresh.requestedNames(), (std::vector<std::wstring>{L"update.new", L"lib.zip"}));
    EXPECT_EQ(fresh.fake.files.files.at(kFolder + L"update.dat"), lastIndex);
  }
}

TEST_F(UpdateRunTest, AnIndexThatCannotBeFetchedEndsTheRunQuietlyOrWithItsError) {
  // An old copy that cannot be removed: the English message naming it, exit code 0.
  fake.files.files[kFolder + L"update.new"] = "old";
  fake.files.locked.insert(kFolder + L"update.new");
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(onlyMessage(), L"Error deleting local file 'C:\\Games\\Krell Tools\\update.new'");
  EXPECT_TRUE(fake.site.requested.empty());

  Package offline;
  offline.fake.site.failing[Remote(L"update.new")] = DownloadResult::kCannotConnect;
  offline.fake.files.files[kFolder + L"update.ini"] = "lang=ru\r\n";
  EXPECT_EQ(offline.run(), kExitFailed);
  EXPECT_EQ(offline.onlyMessage(),
            L"Невозможно подключиться к сайту обновлений.\nПожалуйста, проверьте подключение и "
            L"файрвол!");
  EXPECT_TRUE(offline.fake.ui.messages[0].owned);
}

TEST_F(UpdateRunTest, APartWhoseOldFileCannotBeRemovedIsSkippedAndTheNextOneRuns) {
  OfferedVersions offered = current;
  offered.library = {1, 1, 0, 0};
  offered.manual = {1, 1, 0, 0};
  offer(offered);
  fake.files.files[kFolder + L"lib.zip"] = "stale";
  fake.files.locked.insert(kFolder + L"lib.zip");
  fake.site.served[Remote(L"manual-en.zip")] = "";
  EXPECT_EQ(run(), kExitDone);
  EXPECT_EQ(requestedNames(), (std::vector<std::wstring>{L"update.new", L"manual-en.zip"}));
  ASSERT_EQ(fake.ui.messages.size(), 2u);
  EXPECT_EQ(fake.ui.messages[0].text,
            L"Error deleting local file 'C:\\Games\\Krell Tools\\lib.zip'");
  EXPECT_EQ(fake.ui.messages[1].text, L"Krell package updated.");
  EXPECT_EQ(fake.files.files.at(kFolder + L"update.dat"), IndexBytes(offered));
}

TEST_F(UpdateRunTest, LeftoversOfAnEarlierSelfUpdateGoFirst) {
  for (const std::wstring& path :
       {kFolder + L"QFU_selfdel.exe", kFolder + L"Quillforge.exe_", kOwnPath + L"_"}) {
    fake.files.files[path] = "left over";
  }
  run(L" /silent");
  EXPECT_EQ(fake.files.removed[0], kFolder + L"QFU_selfdel.exe");
  EXPECT_EQ(fake.files.removed[1], kFolder + L"Quillforge.exe_");
  EXPECT_EQ(fake.files.removed[2], kOwnPath + L"_");
}

TEST_F(UpdateRunTest, NoProgressWindowInLoudModeEndsAtOnce) {
  fake.ui.windowFails = true;
  EXPECT_EQ(run(), kExitFailed);
  EXPECT_TRUE(fake.site.requested.empty());
  EXPECT_EQ(run(L" /silent"), kExitDone);
}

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
