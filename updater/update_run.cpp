// The updater's run, one step after the other on the one thread. The order of the steps is
// what users see: the index first, then the updater itself (which may end the run), then the
// lua data, the library, the manual and the translator, then the closing message. A network
// failure in any download shows its message and ends the run with exit code 1 at once.
#include "updater/update_run.h"

#include "updater/command_line.h"
#include "updater/extract_archive.h"
#include "updater/installation.h"
#include "updater/options_dialog.h"
#include "updater/pe_version.h"
#include "updater/run_log.h"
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
constexpr wchar_t kTemporarySuffix[] = L"_";  // successor, translator archive, MPQ library

constexpr wchar_t kSwitchSilent[] = L"/silent";
constexpr wchar_t kSwitchLoud[] = L"/loud";
constexpr wchar_t kSwitchAsk[] = L"/ask";
constexpr wchar_t kSwitchOptions[] = L"/options";
// The second switch with which the self-delete program starts the old updater again when it
// could not put the successor in place: that run does not hand over again, so an updater whose
// file never lets go cannot loop.
constexpr wchar_t kSwitchHandOverFailed[] = L"/handover-failed";

// The version block value in which an updater names the signers it vouches for, beside the
// ones installation.ini pins: how a certificate's successor reaches installations that were
// set up before it existed (docs/updater.md, "Certificate renewal").
constexpr wchar_t kSignersValueName[] = L"Signers";

// A version block holds 16-bit fields; an index field above this cannot name a real version.
constexpr std::uint32_t kLargestVersionField = 65535;

// How many skipped entries of one archive the log names; the rest are counted.
constexpr std::size_t kSkippedEntriesLogged = 20;

// A download failed on the network: its message is shown, the run ends with exit code 1.
struct NetworkFailure {};

enum class Outcome { kDone, kNotDone, kRefused };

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

// An index that no publisher could have made: longer than the download limit, or with a field
// that no version block can hold. Such a file is an error page or worse, and read as versions
// it would offer huge numbers that no later index could ever pass.
bool indexIsDamaged(std::string_view bytes) {
  if (bytes.size() > kIndexDownloadLimit) return true;
  const OfferedVersions offered = parseIndex(bytes);
  for (const Version& v : {offered.updater, offered.stable, offered.development, offered.lua,
                           offered.library, offered.manual}) {
    for (const std::uint32_t field : {v.major, v.minor, v.build, v.revision}) {
      if (field > kLargestVersionField) return true;
    }
  }
  return false;
}

// The 96 bytes of an index holding `offered`.
std::string indexBytes(const OfferedVersions& offered) {
  std::string bytes;
  for (const Version& v : {offered.updater, offered.stable, offered.development, offered.lua,
                           offered.library, offered.manual}) {
    for (const std::uint32_t n : {v.major, v.minor, v.build, v.revision}) {
      for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>(n >> shift & 0xFF);
      }
    }
  }
  return bytes;
}

const wchar_t* describeResult(DownloadResult result) {
  switch (result) {
    case DownloadResult::kDone:
      return L"done";
    case DownloadResult::kOutOfMemory:
      return L"out of memory";
    case DownloadResult::kResourceNotFound:
      return L"not found";
    case DownloadResult::kCannotConnect:
      return L"cannot connect";
    case DownloadResult::kConnectionTimeout:
      return L"timed out";
    case DownloadResult::kObjectNotFound:
      return L"bad answer from the site";
    case DownloadResult::kDownloadFailure:
      return L"download failed";
    default:
      return L"unknown error";
  }
}

class UpdateRun {
 public:
  UpdateRun(Platform& platform, Texts& texts, RunLog& log, const std::wstring& ownPath,
            const std::wstring& packageFolder, bool loud, bool selfUpdateFailed,
            const Settings& settings)
      : platform_(platform),
        files_(platform.files),
        ui_(platform.ui),
        texts_(texts),
        log_(log),
        ownPath_(ownPath),
        folder_(packageFolder),
        loud_(loud),
        selfUpdateFailed_(selfUpdateFailed),
        development_(settings.count(kKeyBranch) != 0 && settings.at(kKeyBranch) == L"development"),
        installation_(readInstallation(platform.files, packageFolder)),
        signers_(trustedSigners()) {}

  int run();

 private:
  std::vector<std::wstring> trustedSigners();
  Outcome downloadFile(unsigned statusText, const std::wstring& remoteName,
                       const std::wstring& localPath, std::uint64_t maxBytes = kFileDownloadLimit);
  void removeIfThere(const std::wstring& path);
  bool checkSigned(const std::wstring& path, const std::wstring& shownName);
  SelfUpdate selfUpdate();
  Outcome runPatcher();
  InstalledParts installedParts();
  Outcome unpack(const std::wstring& archivePath, const std::wstring& archiveName,
                 ArchiveKind kind);
  Outcome installTranslator(const std::wstring& archiveName);
  Outcome installMpqLibrary();
  void keepIndex(const OfferedVersions& offered, const InstalledParts& installed);
  std::wstring closingMessage();

  Platform& platform_;
  FileSystem& files_;
  UserInterface& ui_;
  Texts& texts_;
  RunLog& log_;
  const std::wstring ownPath_;
  const std::wstring folder_;  // the package folder, with its trailing backslash
  const bool loud_;
  const bool selfUpdateFailed_;  // started again by a self-delete program that failed
  const bool development_;
  const Installation installation_;
  const std::vector<std::wstring> signers_;  // installation.ini's and the updater's own

  Version chosen_;  // the translator version of the chosen branch
  bool luaInstalled_ = false;
  bool libraryInstalled_ = false;
  bool manualInstalled_ = false;
  bool programInstalled_ = false;
  bool somethingRefused_ = false;  // a download failed its signature check
  bool somethingFailed_ = false;   // an archive could not be unpacked or installed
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

// The signers whose programs the run may start or install: those installation.ini pins, and
// those the updater's own version block names. The updater's own file came from the user's
// package or passed this very check when it was installed, so what it names is the publisher's
// word.
std::vector<std::wstring> UpdateRun::trustedSigners() {
  std::vector<std::wstring> signers = installation_.signers;
  const std::optional<std::string> image = files_.read(ownPath_, kVersionFileReadLimit);
  if (!image) return signers;
  const std::optional<std::wstring> vouched =
      versionStringOf(*image, kVersionStringBlock, kSignersValueName);
  if (!vouched) return signers;
  for (const std::wstring& signer : parseSignerList(*vouched)) {
    bool known = false;
    for (const std::wstring& pinned : signers) known = known || pinned == signer;
    if (!known) {
      signers.push_back(signer);
      log_.add(L"trusts " + signer + L", named by the updater itself");
    }
  }
  return signers;
}

// Fetches `remoteName` from the site to `localPath`. Not done when an old local file cannot be
// removed (the English message names it); a network failure never returns.
Outcome UpdateRun::downloadFile(unsigned statusText, const std::wstring& remoteName,
                                const std::wstring& localPath, std::uint64_t maxBytes) {
  if (files_.exists(localPath) && !files_.remove(localPath)) {
    std::wstring message = kDeletionFailedFormat;
    message.replace(message.find(L"%s"), 2, localPath);
    ui_.showMessage(message, kCaptionUpdate, MessageIcon::kError, MessageButtons::kOk,
                    MessageOwner::kProgressWindow);
    log_.add(L"not fetched " + remoteName + L": the old " + localPath + L" cannot be deleted");
    return Outcome::kNotDone;
  }
  ui_.setStatus(texts_.load(statusText));
  const std::wstring url = installation_.site + remoteName;
  ProgressToWindow sink(ui_);
  const DownloadResult result = platform_.downloader.fetch(url, localPath, sink, maxBytes);
  if (result == DownloadResult::kDone) {
    log_.add(L"fetched " + url);
    return Outcome::kDone;
  }
  log_.add(L"failed " + url + L": " + describeResult(result));
  ui_.showMessage(messageForResult(texts_, result, url), kCaptionUpdate, MessageIcon::kError,
                  MessageButtons::kOk, MessageOwner::kProgressWindow);
  throw NetworkFailure{};
}

void UpdateRun::removeIfThere(const std::wstring& path) {
  if (files_.exists(path)) files_.remove(path);
}

// True when the downloaded file at `path` is signed by a trusted signer. Otherwise the file
// goes, the user is told that `shownName` was not installed, and the log says why.
bool UpdateRun::checkSigned(const std::wstring& path, const std::wstring& shownName) {
  if (platform_.trust.isTrusted(path, signers_)) {
    log_.add(L"checked " + shownName + L": signed by a trusted signer");
    return true;
  }
  files_.remove(path);
  somethingRefused_ = true;
  log_.add(L"refused " + shownName +
           (signers_.empty() ? L": the installation names no trusted signer"
                             : L": not signed by a trusted signer"));
  ui_.showMessage(texts_.format(kTextNotSigned, shownName), kCaptionUpdate, MessageIcon::kError,
                  MessageButtons::kOk, MessageOwner::kProgressWindow);
  return false;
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
  if (!checkSigned(successor, kUpdaterName) || !checkSigned(selfDelete, kSelfDeleteName)) {
    removeIfThere(successor);
    removeIfThere(selfDelete);
    return SelfUpdate{};
  }
  const std::wstring commandLine = L"\"" + selfDelete + L"\" \"" + ownPath_ + L"\" \"" + successor +
                                   L"\" " + (loud_ ? kSwitchLoud : kSwitchSilent);
  const bool started = platform_.processes.start(commandLine, std::wstring(), false);
  log_.add(started ? L"handed over to the self-delete program"
                   : L"the self-delete program did not start");
  return SelfUpdate{true, started ? kExitFailed : kExitDone};
}

// Downloads the patcher, checks its signature, runs it on the folder above the package folder
// and waits for it. Done also when it did not start.
Outcome UpdateRun::runPatcher() {
  const std::wstring patcher = folder_ + kPatcherName;
  if (downloadFile(kTextDownloadingLua, kPatcherName, patcher) != Outcome::kDone) {
    return Outcome::kNotDone;
  }
  if (!checkSigned(patcher, kPatcherName)) return Outcome::kNotDone;
  // The patcher reads the parent folder with its trailing backslash right before the closing
  // quote; that is the form it has always been given.
  const std::wstring commandLine = L"\"" + patcher + L"\" i \"" + parentFolderOf(folder_) + L"\"";
  const bool started = platform_.processes.start(commandLine, folder_, true);
  log_.add(started ? L"ran the patcher" : L"the patcher did not start");
  files_.remove(patcher);
  return Outcome::kDone;
}

// What the last completed run installed: its index's records 4-6, or once the legacy version
// file's values (the file goes after reading), or nothing.
InstalledParts UpdateRun::installedParts() {
  const std::wstring lastIndex = folder_ + kLastIndexName;
  if (files_.exists(lastIndex)) {
    const auto bytes = files_.read(lastIndex, kIndexSize);
    return bytes ? parseInstalledParts(*bytes) : InstalledParts{};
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

// Unpacks a downloaded archive by the rules of its kind and removes it. Done when the archive
// could be read; an archive that cannot be, or that is refused whole, writes nothing and leaves
// the part as it was, so the next run tries again.
Outcome UpdateRun::unpack(const std::wstring& archivePath, const std::wstring& archiveName,
                          ArchiveKind kind) {
  const ExtractReport report = platform_.extractor.extract(archivePath, folder_, kind);
  files_.remove(archivePath);
  if (!report.unpacked) {
    log_.add(L"not unpacked " + archiveName + L": " + report.refusal);
    somethingFailed_ = true;
    return Outcome::kNotDone;
  }
  log_.add(L"unpacked " + archiveName + L": files written " +
           std::to_wstring(report.written.size()) + L", entries skipped " +
           std::to_wstring(report.skipped.size()));
  for (std::size_t i = 0; i < report.skipped.size() && i < kSkippedEntriesLogged; ++i) {
    log_.add(L"skipped " + report.skipped[i].name + L" in " + archiveName + L": " +
             report.skipped[i].reason);
  }
  if (report.skipped.size() > kSkippedEntriesLogged) {
    log_.add(L"and " + std::to_wstring(report.skipped.size() - kSkippedEntriesLogged) +
             L" more entries skipped in " + archiveName);
  }
  return Outcome::kDone;
}

// Unpacks the downloaded translator archive's Quillforge.exe under its staged name, checks its
// signature, and only then puts it in the place of the installed one, in one rename. Whatever
// fails, the installed translator stays as it was.
Outcome UpdateRun::installTranslator(const std::wstring& archiveName) {
  const std::wstring archive = folder_ + kTranslatorName + kTemporarySuffix;
  const std::wstring staged = folder_ + kStagedTranslatorName;
  removeIfThere(staged);
  if (unpack(archive, archiveName, ArchiveKind::kTranslator) != Outcome::kDone) {
    removeIfThere(staged);
    return Outcome::kNotDone;
  }
  if (!files_.exists(staged)) {
    log_.add(L"not installed " + archiveName + L": it holds no " + kTranslatorName);
    somethingFailed_ = true;
    return Outcome::kNotDone;
  }
  if (!checkSigned(staged, kTranslatorName)) return Outcome::kNotDone;
  if (!files_.replace(staged, folder_ + kTranslatorName)) {
    removeIfThere(staged);
    log_.add(L"not installed " + std::wstring(kTranslatorName) +
             L": the installed one cannot be replaced (is it running?)");
    somethingFailed_ = true;
    return Outcome::kNotDone;
  }
  log_.add(L"installed " + std::wstring(kTranslatorName) + L" " +
           FormatVersion(chosen_, VersionFormat::kDotted));
  return Outcome::kDone;
}

// Fetches the missing MPQ library under a temporary name and gives it its name once its
// signature checks out. Not done when the download could not start; refused by the check.
Outcome UpdateRun::installMpqLibrary() {
  const std::wstring library = folder_ + kMpqLibraryName;
  const std::wstring fetched = library + kTemporarySuffix;
  if (downloadFile(kTextDownloadingSfmpq, kMpqLibraryName, fetched) != Outcome::kDone) {
    return Outcome::kNotDone;
  }
  if (!checkSigned(fetched, kMpqLibraryName)) return Outcome::kRefused;
  if (!files_.move(fetched, library)) {
    removeIfThere(fetched);
    log_.add(L"not installed " + std::wstring(kMpqLibraryName) + L": it cannot take its name");
    return Outcome::kNotDone;
  }
  log_.add(L"installed " + std::wstring(kMpqLibraryName));
  return Outcome::kDone;
}

// The fresh index becomes the last one, except that a lua data, library or manual step that
// was tried and did not finish keeps the version that was installed before: update.dat says
// what is installed, so the next run tries that step again.
void UpdateRun::keepIndex(const OfferedVersions& offered, const InstalledParts& installed) {
  OfferedVersions kept = offered;
  if (IsNewer(offered.lua, installed.lua) && !luaInstalled_) kept.lua = installed.lua;
  if (IsNewer(offered.library, installed.library) && !libraryInstalled_) {
    kept.library = installed.library;
  }
  if (IsNewer(offered.manual, installed.manual) && !manualInstalled_) {
    kept.manual = installed.manual;
  }
  const std::wstring lastIndex = folder_ + kLastIndexName;
  files_.remove(lastIndex);
  files_.write(lastIndex, indexBytes(kept));
  files_.remove(folder_ + kIndexName);
}

std::wstring UpdateRun::closingMessage() {
  const std::wstring version = FormatVersion(chosen_, VersionFormat::kDotted);
  // A library that was refused is not "installed and ready": the refusal has been said, and
  // the closing message goes on as if the library had been there.
  if (!files_.exists(folder_ + kMpqLibraryName) && installMpqLibrary() != Outcome::kRefused) {
    return texts_.format(kTextInstalledAndReady, version);
  }
  if (programInstalled_) return texts_.format(kTextUpdatedToVersion, version);
  if (!loud_) return std::wstring();
  if (luaInstalled_ || libraryInstalled_ || manualInstalled_) {
    return texts_.load(kTextPackageUpdated);
  }
  // After a refusal or a failed part the package is not up to date. A refusal has been said;
  // an archive that could not be installed is the site's fault.
  if (somethingRefused_) return std::wstring();
  if (somethingFailed_) return texts_.load(kTextSiteProblems);
  return texts_.load(kTextUpToDate);
}

int UpdateRun::run() {
  if (loud_ && !ui_.openProgressWindow()) return kExitFailed;
  const std::wstring manualName = std::wstring(L"manual-") +
                                  (texts_.language() == Language::kRussian ? L"ru" : L"en") +
                                  L".zip";

  // Leftovers of an earlier self-update, and of a run that was stopped halfway.
  removeIfThere(folder_ + kSelfDeleteName);
  removeIfThere(folder_ + kTranslatorName + kTemporarySuffix);
  removeIfThere(ownPath_ + kTemporarySuffix);
  removeIfThere(folder_ + kStagedTranslatorName);
  removeIfThere(folder_ + kMpqLibraryName + kTemporarySuffix);
  removeIfThere(folder_ + std::wstring(kUnpackingFileName));

  const std::wstring index = folder_ + kIndexName;
  if (downloadFile(kTextCheckingForUpdates, kIndexName, index, kIndexDownloadLimit) !=
      Outcome::kDone) {
    return kExitDone;
  }

  VersionReader& versions = platform_.versions;
  const Version ownVersion = versions.fileVersion(ownPath_);
  const Version installedTranslator = versions.fileVersion(folder_ + kTranslatorName);
  const auto fetchedIndex = files_.read(index, kIndexDownloadLimit + 1);
  if (fetchedIndex && indexIsDamaged(*fetchedIndex)) {
    // Nothing is updated from it, and the last index stays, so the next run compares with
    // what is really installed.
    files_.remove(index);
    log_.add(L"refused " + std::wstring(kIndexName) + L": it cannot be an update index (" +
             std::to_wstring(fetchedIndex->size()) + L" bytes)");
    ui_.showMessage(texts_.load(kTextSiteProblems), kCaptionUpdate, MessageIcon::kError,
                    MessageButtons::kOk, MessageOwner::kProgressWindow);
    return kExitFailed;
  }
  const OfferedVersions offered = fetchedIndex ? parseIndex(*fetchedIndex) : OfferedVersions{};

  chosen_ = development_ ? offered.development : offered.stable;
  const std::wstring translatorArchive =
      L"Krell_Quillforge_v" + FormatVersion(chosen_, VersionFormat::kArchiveName) + L"_exe.zip";

  if (IsNewer(offered.updater, ownVersion)) {
    if (selfUpdateFailed_) {
      log_.add(L"no self-update: the last one could not put the new updater in place");
    } else {
      const SelfUpdate update = selfUpdate();
      if (update.handedOver) return update.exitCode;
    }
  }

  const InstalledParts installed = installedParts();
  if (IsNewer(offered.lua, installed.lua)) luaInstalled_ = runPatcher() == Outcome::kDone;
  if (IsNewer(offered.library, installed.library)) {
    const std::wstring archive = folder_ + kLibraryArchiveName;
    if (downloadFile(kTextDownloadingLibrary, kLibraryArchiveName, archive) == Outcome::kDone) {
      files_.createFolder(folder_ + kLibraryFolderName);
      libraryInstalled_ =
          unpack(archive, kLibraryArchiveName, ArchiveKind::kLibrary) == Outcome::kDone;
    }
  }
  if (IsNewer(offered.manual, installed.manual)) {
    const std::wstring archive = folder_ + manualName;
    if (downloadFile(kTextDownloadingManual, manualName, archive) == Outcome::kDone) {
      manualInstalled_ = unpack(archive, manualName, ArchiveKind::kManual) == Outcome::kDone;
    }
  }
  if (IsNewer(chosen_, installedTranslator)) {
    const std::wstring archive = folder_ + kTranslatorName + kTemporarySuffix;
    if (downloadFile(kTextDownloadingProgram, translatorArchive, archive) == Outcome::kDone) {
      programInstalled_ = installTranslator(translatorArchive) == Outcome::kDone;
    }
  }

  keepIndex(offered, installed);
  // The self-delete program that started this run may still have been ending when the
  // leftovers went at the start; by now it has.
  removeIfThere(folder_ + kSelfDeleteName);

  const std::wstring message = closingMessage();
  if (!message.empty()) {
    const bool problem = message == texts_.load(kTextSiteProblems);
    ui_.showMessage(message, kCaptionUpdate,
                    problem ? MessageIcon::kError : MessageIcon::kInformation, MessageButtons::kOk,
                    MessageOwner::kNone);
  }
  return kExitDone;
}

}  // namespace

int runUpdater(std::wstring_view commandLine, const std::wstring& modulePath, Platform& platform) {
  const std::vector<std::wstring> tokens = splitCommandLine(commandLine);
  const std::wstring ownPath = tokens.empty() ? std::wstring() : tokens[0];
  const std::wstring folder = folderOf(modulePath);
  const Settings settings = ReadSettings(platform.files, folder + kSettingsFileName);
  Texts texts(platform.strings, chooseLanguage(settings, platform.languages.systemDefault()));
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
  const bool loud = command != kSwitchSilent;
  RunLog log(platform.clock,
             std::wstring(L"update run") + (loud ? L"" : L" /silent") + L", QFupdate " +
                 FormatVersion(platform.versions.fileVersion(ownPath), VersionFormat::kDotted));
  const bool selfUpdateFailed = tokens.size() > 2 && tokens[2] == kSwitchHandOverFailed;
  UpdateRun run(platform, texts, log, ownPath, folder, loud, selfUpdateFailed, settings);
  int exitCode = kExitFailed;
  try {
    exitCode = run.run();
  } catch (const NetworkFailure&) {
    exitCode = kExitFailed;
  }
  log.add(L"ended with exit code " + std::to_wstring(exitCode));
  log.write(platform.files, folder + kRunLogName);
  return exitCode;
}

}  // namespace qfu
