// The services the updater's core asks of the platform. The Windows program implements them
// with Win32 (updater/win32/); the native tests pass fakes (test_support.h). Paths are Windows
// paths as the run forms them: the package folder with its trailing backslash plus a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.h"

namespace qfu {

class OptionsDialog;

// A Windows language identifier (LANGID); its low 10 bits are the primary language.
using LanguageId = std::uint16_t;
inline constexpr LanguageId kPrimaryLanguageMask = 0x3FF;
inline constexpr LanguageId kPrimaryLanguageRussian = 0x19;

// Files of the package folder.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool exists(const std::wstring& path) = 0;
  // The file's first `limit` bytes at most; nullopt when it cannot be opened.
  virtual std::optional<std::string> read(const std::wstring& path, std::size_t limit) = 0;
  // Creates or truncates the file and writes `bytes`; false when that fails.
  virtual bool write(const std::wstring& path, std::string_view bytes) = 0;
  virtual bool remove(const std::wstring& path) = 0;
  // Renames `from` to `to`; fails when `to` exists.
  virtual bool move(const std::wstring& from, const std::wstring& to) = 0;
  // Renames `from` to `to` in one step, replacing a file `to` (MoveFileEx with replace); false
  // when that fails, and then `to` is as it was.
  virtual bool replace(const std::wstring& from, const std::wstring& to) = 0;
  // Creates a folder; an existing folder is no error.
  virtual bool createFolder(const std::wstring& path) = 0;
};

// Version blocks of program files (and of the legacy version file).
class VersionReader {
 public:
  virtual ~VersionReader() = default;
  // The fixed file version; 0.0.0.0 on any failure.
  virtual Version fileVersion(const std::wstring& path) = 0;
  // The value `name` of the block "\StringFileInfo\040904E4\" read as "%U.%U.%U.%U"; nullopt
  // when the file, the block or the value is missing or the value lacks one of the numbers.
  virtual std::optional<Version> versionString(const std::wstring& path,
                                               std::wstring_view name) = 0;
};

// Where a download's progress goes: bytes done and bytes in all (0 while unknown).
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void progress(std::uint64_t done, std::uint64_t total) = 0;
};

// The results a download reports, as the URL download service numbers them.
enum class DownloadResult : std::uint32_t {
  kDone = 0,
  kOutOfMemory = 0x8007000E,
  kResourceNotFound = 0x800C0005,  // the site has no such file
  kCannotConnect = 0x800C0004,
  kConnectionTimeout = 0x800C000B,
  kObjectNotFound = 0x800C0006,  // the site failed (a server error)
  kDownloadFailure = 0x800C0008,
  kUnknownFailure = 0x80004005,  // anything else
};

// The most bytes a download may bring: the index is tiny, everything else (archives,
// programs, the MPQ library) stays far below the second limit.
inline constexpr std::uint64_t kIndexDownloadLimit = 4096;
inline constexpr std::uint64_t kFileDownloadLimit = std::uint64_t{256} << 20;

// Fetches a URL into a local file, past any cached copy.
class Downloader {
 public:
  virtual ~Downloader() = default;
  // Writes the file at `localPath` (which does not exist when called) and reports progress to
  // `sink`. On a failure nothing of the download is to be used, and no file is left at
  // `localPath`. A file of more than `maxBytes` bytes (announced or delivered) fails as
  // kObjectNotFound, a bad answer of the site; a download that keeps no pace (see
  // download_limits.h) or whose name or connection takes too long fails as kConnectionTimeout;
  // a name that cannot be resolved as kCannotConnect.
  virtual DownloadResult fetch(const std::wstring& url, const std::wstring& localPath,
                               ProgressSink& sink, std::uint64_t maxBytes) = 0;
};

enum class MessageIcon { kNone, kInformation, kError };
enum class MessageButtons { kOk, kYesNo };
enum class Answer { kOk, kYes, kNo };
// Who owns a message box: the progress window while it is open (the download errors), or
// nobody (the first-run question and the closing message).
enum class MessageOwner { kProgressWindow, kNone };

// The windows of an update run.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Loud mode: registers the class and creates the progress window. False when either fails.
  virtual bool openProgressWindow() = 0;
  // The progress window's status line and bar; nothing without the window.
  virtual void setStatus(const std::wstring& text) = 0;
  virtual void setProgress(std::uint64_t done, std::uint64_t total) = 0;
  // A message box, owned by the progress window when there is one and `owner` asks for it;
  // task-modal when it has no owner.
  virtual Answer showMessage(const std::wstring& text, const std::wstring& caption,
                             MessageIcon icon, MessageButtons buttons, MessageOwner owner) = 0;
  // Runs the options dialog modally without owner; 1 after Save, 2 after Cancel.
  virtual int runOptionsDialog(OptionsDialog& dialog) = 0;
};

// Starting the self-delete program and the patcher.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts `commandLine` (the program is its first quoted part) without a console window, in
  // `currentFolder` (empty: the caller's own); with `wait`, returns once it has ended. False
  // when it did not start.
  virtual bool start(const std::wstring& commandLine, const std::wstring& currentFolder,
                     bool wait) = 0;
};

// Whether a downloaded program may be started or installed.
class TrustCheck {
 public:
  virtual ~TrustCheck() = default;
  // True when the file carries a valid code signature whose signing certificate has one of
  // the SHA-256 thumbprints `signers` (hex, case ignored). No signers trust nobody.
  virtual bool isTrusted(const std::wstring& path, const std::vector<std::wstring>& signers) = 0;
};

// What an archive is for; each kind writes only what it is for (archive_rules.h).
enum class ArchiveKind {
  kLibrary,     // lib.zip: entries below lib/
  kManual,      // manual-en.zip, manual-ru.zip: documents only
  kTranslator,  // the translator archive: Quillforge.exe alone, written as kStagedTranslatorName
};

// The name the translator archive's Quillforge.exe is written as, in the package folder, until
// its signature has been checked.
inline constexpr wchar_t kStagedTranslatorName[] = L"Quillforge.exe.new";

// An entry that was not written, and why (for the log).
struct SkippedEntry {
  std::wstring name;    // the entry's name as decoded
  std::wstring reason;  // a short English phrase: "outside lib/", "a program or settings file"
};

// What unpacking an archive did.
struct ExtractReport {
  // The archive was read and its entries gone through. False when it cannot be opened or read,
  // or was refused whole (too many entries, too large, overlapping entries): then nothing at
  // all was written.
  bool unpacked = false;
  std::wstring refusal;               // why it was not unpacked, when it was not
  std::vector<SkippedEntry> skipped;  // entries left out of an unpacked archive
  std::vector<std::wstring> written;  // the relative names written (files only), in order
};

// Unpacks a zip archive of `kind` into a folder, replacing files of the same names.
class ArchiveExtractor {
 public:
  virtual ~ArchiveExtractor() = default;
  virtual ExtractReport extract(const std::wstring& archivePath, const std::wstring& folder,
                                ArchiveKind kind) = 0;
};

// The local time, for the run's log: "2026-12-17 22:11:50".
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::wstring localTime() = 0;
};

// The system's user-interface languages.
class SystemLanguages {
 public:
  virtual ~SystemLanguages() = default;
  virtual LanguageId systemDefault() = 0;  // GetSystemDefaultUILanguage
  virtual LanguageId userDefault() = 0;    // GetUserDefaultUILanguage
};

// The program's string table: entry `id`, at most 255 characters; empty when missing.
class StringTable {
 public:
  virtual ~StringTable() = default;
  virtual std::wstring load(unsigned id) = 0;
};

// Everything an update run uses, handed in once.
struct Platform {
  FileSystem& files;
  VersionReader& versions;
  Downloader& downloader;
  UserInterface& ui;
  ProcessStarter& processes;
  TrustCheck& trust;
  ArchiveExtractor& extractor;
  SystemLanguages& languages;
  StringTable& strings;
  Clock& clock;
};

}  // namespace qfu
