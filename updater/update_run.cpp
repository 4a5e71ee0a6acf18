// The updater's run, one step after the other on the one thread. The order of the steps is
// what users see: the index first, then the updater itself (which may end the run), then the
// lua data, the library, the manual and the translator, then the closing message. A network
// failure in any download shows its message and ends the run with exit code 1 at once.
#include "updater/update_run.h"

#include "updater/command_line.h"
#include "updater/installation.h"
#include "updater/options_dialog.h"
#include "updater/settings.h"
#include "updater/texts.h"

namespace qfu {
namespace {

// Local and remote names in the package folder and on the update site.
constexpr wchar_t kIndexName[] = L"update.new";
constexpr wchar_t kLastIndexName[] = L"update.dat";
constexpr wchar_t kUpdaterName[] = L"QFupdate.exe";
constexpr wchar_t kSelfDeleteName[] = L"QFU_selfdel.exe";
constexpr wchar_t kPatcherName[] = L"ZORpatcher.exe";
constexpr wchar_t kLibraryArchiveName[] = L"lib.zip";
constexpr wchar_t kLibraryFolderName[] = L"lib";
constexpr wchar_t kTranslatorName[] = L"Quillforge.exe";
constexpr wchar_t kMpqLibraryName[] = L"SFmpq.dll";
constexpr wchar_t kLegacyVersionName[] = L"krcv.dll";
constexpr wchar_t kTemporarySuffix[] = L"_";  // successor and translator archive

constexpr wchar_t kSwitchSilent[] = L"/silent";
constexpr wchar_t kSwitchLoud[] = L"/loud";
constexpr wchar_t kSwitchAsk[] = L"/ask";
constexpr wchar_t kSwitchOptions[] = L"/options";

// A download failed on the network: its message is shown, the run ends with exit code 1.
struct NetworkFailure {};

enum class Outcome { kDone, kNotDone };

// What a self-update did: handed over (the run ends with `exitCode`) or not done.
struct SelfUpdate {
  bool handedOver = false;
  int exitCode = kExitDone;
};

class ProgressToWindow : public ProgressSink {
 public:
  explicit ProgressToWindow(UserInterface& ui) : ui_(ui) {}
  void progress(std::uint64_t done, std::uint64_t total) override { ui_.setProgress(done, total); }

 private:
  UserInterface& ui_;
};

class UpdateRun {
 public:
  UpdateRun(Platform& platform, Texts& texts, const std::wstring& ownPath,
            const std::wstring& packageFolder, bool loud, const Settings& settings)
      : platform_(platform),
        files_(platform.files),
        ui_(platform.ui),
        texts_(texts),
        ownPath_(ownPath),
        folder_(packageFolder),
        loud_(loud),
        development_(settings.count(kKeyBranch) != 0 && settings.at(kKeyBranch) == L"development"),
        installation_(ReadInstallation(platform.files, packageFolder)) {}

  int run();

 private:
  Outcome downloadFile(unsigned statusText, const std::wstring& remoteName,
                       const std::wstring& localPath);
  void removeIfThere(const std::wstring& path);
  SelfUpdate selfUpdate();
  Outcome runPatcher();
  InstalledParts installedParts();
  void unpack(const std::wstring& archivePath);
  std::wstring closingMessage();

  Platform& platform_;
  FileSystem& files_;
  UserInterface& ui_;
  Texts& texts_;
  const std::wstring ownPath_;
  const std::wstring folder_;  // the package folder, with its trailing backslash
  const bool loud_;
  const bool development_;
  const Installation installation_;

  Version chosen_;  // the translator version of the chosen branch
  bool luaInstalled_ = false;
  bool libraryInstalled_ = false;
  bool manualInstalled_ = false;
  bool programInstalled_ = false;
};

std::wstring messageForResult(const Texts& texts, DownloadResult result, const std::wstring& url) {
  switch (result) {
    case DownloadResult::kOutOfMemory:
      return texts.load(kTextOutOfMemory);
    case DownloadResult::kResourceNotFound:
      return texts.format(kTextNotFound, url);
    case DownloadResult::kCannotConnect:
    case DownloadResult::kConnectionTimeout:
      return texts.load(kTextCannotConnect);
    case DownloadResult::kObjectNotFound:
      return texts.load(kTextSiteProblems);
    case DownloadResult::kDownloadFailure:
      return texts.load(kTextDownloadFailed);
    default:
      return texts.load(kTextUnknownError);
  }
}

// Fetches `remoteName` from the site to `localPath`. Not done when an old local file cannot be
// removed (the English message names it); a network failure never returns.
Outcome UpdateRun::downloadFile(unsigned statusText, const std::wstring& remoteName,
                                const std::wstring& localPath) {
  if (files_.exists(localPath) && !files_.remove(localPath)) {
    std::wstring message = kDeletionFailedFormat;
    message.replace(message.find(L"%s"), 2, localPath);
    ui_.showMessage(message, kCaptionUpdate, MessageIcon::kError, MessageButtons::kOk,
                    MessageOwner::kProgressWindow);
    return Outcome::kNotDone;
  }
  ui_.setStatus(texts_.load(statusText));
  const std::wstring url = installation_.site + remoteName;
  ProgressToWindow sink(ui_);
  const DownloadResult result =
      platform_.downloader.fetch(url, localPath, sink, kFileDownloadLimit);
  if (result == DownloadResult::kDone) return Outcome::kDone;
  ui_.showMessage(messageForResult(texts_, result, url), kCaptionUpdate, MessageIcon::kError,
                  MessageButtons::kOk, MessageOwner::kProgressWindow);
  throw NetworkFailure{};
}

void UpdateRun::removeIfThere(const std::wstring& path) {
  if (files_.exists(path)) files_.remove(path);
}

// Downloads the successor and the self-delete program, checks that both are signed by the
// trusted signer, and starts the self-delete program, which replaces this program once it
// has ended.
SelfUpdate UpdateRun::selfUpdate() {
  const std::wstring successor = ownPath_ + kTemporarySuffix;
  const std::wstring selfDelete = folder_ + kSelfDeleteName;
  if (downloadFile(kTextDownloadingSelfUpdate, kUpdaterName, successor) != Outcome::kDone ||
      downloadFile(kTextDownloadingSelfUpdate, kSelfDeleteName, selfDelete) != Outcome::kDone) {
    return SelfUpdate{};
  }
  if (!platform_.trust.isTrusted(successor, installation_.signers) ||
      !platform_.trust.isTrusted(selfDelete, installation_.signers)) {
    files_.remove(successor);
    files_.remove(selfDelete);
    return SelfUpdate{};
  }
  const std::wstring commandLine = L"\"" + selfDelete + L"\" \"" + ownPath_ + L"\" \"" + successor +
                                   L"\" " + (loud_ ? kSwitchLoud : kSwitchSilent);
  const bool started = platform_.processes.start(commandLine, std::wstring(), false);
  return SelfUpdate{true, started ? kExitFailed : kExitDone};
}

// Downloads the patcher, checks its signature, runs it on the folder above the package folder
// and waits for it. Done also when it did not start.
Outcome UpdateRun::runPatcher() {
  const std::wstring patcher = folder_ + kPatcherName;
  if (downloadFile(kTextDownloadingLua, kPatcherName, patcher) != Outcome::kDone) {
    return Outcome::kNotDone;
  }
  if (!platform_.trust.isTrusted(patcher, installation_.signers)) {
    files_.remove(patcher);
    return Outcome::kNotDone;
  }
  // The patcher reads the parent folder with its trailing backslash right before the closing
  // quote; that is the form it has always been given.
  const std::wstring commandLine = L"\"" + patcher + L"\" i \"" + ParentFolderOf(folder_) + L"\"";
  platform_.processes.start(commandLine, folder_, true);
  files_.remove(patcher);
  return Outcome::kDone;
}

// What the last completed run installed: its index's records 4-6, or once the legacy version
// file's values (the file goes after reading), or nothing.
InstalledParts UpdateRun::installedParts() {
  const std::wstring lastIndex = folder_ + kLastIndexName;
  if (files_.exists(lastIndex)) {
    const auto bytes = files_.read(lastIndex, kIndexSize);
    return bytes ? ParseInstalledParts(*bytes) : InstalledParts{};
  }
  const std::wstring legacy = folder_ + kLegacyVersionName;
  if (!files_.exists(legacy)) return InstalledParts{};
  VersionReader& versions = platform_.versions;
  const InstalledParts parts{versions.versionString(legacy, L"LuaVersion").value_or(Version{}),
                             versions.versionString(legacy, L"LibVersion").value_or(Version{}),
                             versions.versionString(legacy, L"ManVersion").value_or(Version{})};
  files_.remove(legacy);
  return parts;
}

void UpdateRun::unpack(const std::wstring& archivePath) {
  platform_.extractor.extract(archivePath, folder_, ArchiveKind::kManual);
  files_.remove(archivePath);
}

std::wstring UpdateRun::closingMessage() {
  const std::wstring version = FormatVersion(chosen_, VersionFormat::kDotted);
  if (!files_.exists(folder_ + kMpqLibraryName)) {
    downloadFile(kTextDownloadingSfmpq, kMpqLibraryName, folder_ + kMpqLibraryName);
    return texts_.format(kTextInstalledAndReady, version);
  }
  if (programInstalled_) return texts_.format(kTextUpdatedToVersion, version);
  if (!loud_) return std::wstring();
  if (luaInstalled_ || libraryInstalled_ || manualInstalled_)
    return texts_.load(kTextPackageUpdated);
  return texts_.load(kTextUpToDate);
}

int UpdateRun::run() {
  if (loud_ && !ui_.openProgressWindow()) return kExitFailed;
  const std::wstring manualName = std::wstring(L"manual-") +
                                  (texts_.language() == Language::kRussian ? L"ru" : L"en") +
                                  L".zip";

  // Leftovers of an earlier self-update.
  removeIfThere(folder_ + kSelfDeleteName);
  removeIfThere(folder_ + kTranslatorName + kTemporarySuffix);
  removeIfThere(ownPath_ + kTemporarySuffix);

  const std::wstring index = folder_ + kIndexName;
  if (downloadFile(kTextCheckingForUpdates, kIndexName, index) != Outcome::kDone) return kExitDone;

  VersionReader& versions = platform_.versions;
  const Version ownVersion = versions.fileVersion(ownPath_);
  const Version installedTranslator = versions.fileVersion(folder_ + kTranslatorName);
  const auto indexBytes = files_.read(index, kIndexSize);
  const OfferedVersions offered = indexBytes ? ParseIndex(*indexBytes) : OfferedVersions{};

  chosen_ = development_ ? offered.development : offered.stable;
  const std::wstring translatorArchive =
      L"Krell_Quillforge_v" + FormatVersion(chosen_, VersionFormat::kArchiveName) + L"_exe.zip";

  if (IsNewer(offered.updater, ownVersion)) {
    const SelfUpdate update = selfUpdate();
    if (update.handedOver) return update.exitCode;
  }

  const InstalledParts installed = installedParts();
  if (IsNewer(offered.lua, installed.lua)) luaInstalled_ = runPatcher() == Outcome::kDone;
  if (IsNewer(offered.library, installed.library)) {
    const std::wstring archive = folder_ + kLibraryArchiveName;
    if (downloadFile(kTextDownloadingLibrary, kLibraryArchiveName, archive) == Outcome::kDone) {
      files_.createFolder(folder_ + kLibraryFolderName);
      unpack(archive);
      libraryInstalled_ = true;
    }
  }
  if (IsNewer(offered.manual, installed.manual)) {
    const std::wstring archive = folder_ + manualName;
    if (downloadFile(kTextDownloadingManual, manualName, archive) == Outcome::kDone) {
      unpack(archive);
      manualInstalled_ = true;
    }
  }
  if (IsNewer(chosen_, installedTranslator)) {
    const std::wstring archive = folder_ + kTranslatorName + kTemporarySuffix;
    if (downloadFile(kTextDownloadingProgram, translatorArchive, archive) == Outcome::kDone) {
      files_.remove(folder_ + kTranslatorName);
      unpack(archive);
      programInstalled_ = true;
    }
  }

  // The fresh index becomes the last one, whatever the parts' steps did.
  files_.remove(folder_ + kLastIndexName);
  files_.move(index, folder_ + kLastIndexName);

  const std::wstring message = closingMessage();
  if (!message.empty()) {
    ui_.showMessage(message, kCaptionUpdate, MessageIcon::kInformation, MessageButtons::kOk,
                    MessageOwner::kProgressWindow);
  }
  return kExitDone;
}

}  // namespace

int RunUpdater(std::wstring_view commandLine, const std::wstring& modulePath, Platform& platform) {
  const std::vector<std::wstring> tokens = SplitCommandLine(commandLine);
  const std::wstring ownPath = tokens.empty() ? std::wstring() : tokens[0];
  const std::wstring folder = FolderOf(modulePath);
  const Settings settings = ReadSettings(platform.files, folder + kSettingsFileName);
  Texts texts(platform.strings, ChooseLanguage(settings, platform.languages.systemDefault()));
  const std::wstring command = tokens.size() > 1 ? tokens[1] : std::wstring();

  if (command == kSwitchAsk) {
    const Answer answer =
        platform.ui.showMessage(texts.load(kTextAskEnable), kCaptionAsk, MessageIcon::kNone,
                                MessageButtons::kYesNo, MessageOwner::kNone);
    if (answer == Answer::kYes) return kExitAskYes;
    platform.ui.showMessage(texts.load(kTextAskLater), kCaptionAsk, MessageIcon::kNone,
                            MessageButtons::kOk, MessageOwner::kNone);
    return kExitAskNo;
  }
  if (command == kSwitchOptions) {
    OptionsDialog dialog(platform.files, texts, ownPath, platform.languages.userDefault());
    return platform.ui.runOptionsDialog(dialog);
  }
  UpdateRun run(platform, texts, ownPath, folder, command != kSwitchSilent, settings);
  try {
    return run.run();
  } catch (const NetworkFailure&) {
    return kExitFailed;
  }
}

}  // namespace qfu
