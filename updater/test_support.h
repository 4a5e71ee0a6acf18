// Fakes of the platform services for the updater's native tests: a package folder in memory,
// an update site in memory, and windows that record what they would show.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/platform.h"
#include "updater/texts.h"

namespace qfu::testing {

// Files by their full Windows path. Paths in `locked` cannot be removed or overwritten.
class FakeFileSystem : public FileSystem {
 public:
  bool exists(const std::wstring& path) override;
  std::optional<std::string> read(const std::wstring& path, std::size_t limit) override;
  bool write(const std::wstring& path, std::string_view bytes) override;
  bool remove(const std::wstring& path) override;
  bool move(const std::wstring& from, const std::wstring& to) override;
  bool replace(const std::wstring& from, const std::wstring& to) override;
  bool createFolder(const std::wstring& path) override;

  std::map<std::wstring, std::string> files;
  std::set<std::wstring> folders;
  std::set<std::wstring> locked;
  std::vector<std::wstring> removed;  // every successful removal, in order
  std::map<std::wstring, int> reads;  // how often each path was read
};

// Versions of the files of a FakeFileSystem; a file that is not there has none.
class FakeVersionReader : public VersionReader {
 public:
  explicit FakeVersionReader(FakeFileSystem& files) : files_(files) {}
  Version fileVersion(const std::wstring& path) override;
  std::optional<Version> versionString(const std::wstring& path, std::wstring_view name) override;

  std::map<std::wstring, Version> fileVersions;
  std::map<std::wstring, std::map<std::wstring, std::wstring>> strings;  // path -> name -> text

 private:
  FakeFileSystem& files_;
};

// An update site: each URL serves bytes or fails with a result; unknown URLs are not found.
class FakeSite : public Downloader {
 public:
  explicit FakeSite(FakeFileSystem& files) : files_(files) {}
  DownloadResult fetch(const std::wstring& url, const std::wstring& localPath, ProgressSink& sink,
                       std::uint64_t maxBytes) override;

  std::map<std::wstring, std::string> served;
  std::map<std::wstring, DownloadResult> failing;
  std::vector<std::wstring> requested;                   // every URL asked for, in order
  std::vector<std::uint64_t> limits;                     // the size limit of each request, in order
  std::function<void(const std::wstring& url)> onFetch;  // what else happens meanwhile

 private:
  FakeFileSystem& files_;
};

struct ShownMessage {
  std::wstring text;
  std::wstring caption;
  MessageIcon icon;
  MessageButtons buttons;
  bool owned;  // owned by the progress window: shown while it is open, and asked to be
};

class FakeUserInterface : public UserInterface {
 public:
  bool openProgressWindow() override;
  void setStatus(const std::wstring& text) override { statuses.push_back(text); }
  void setProgress(std::uint64_t done, std::uint64_t total) override;
  Answer showMessage(const std::wstring& text, const std::wstring& caption, MessageIcon icon,
                     MessageButtons buttons, MessageOwner owner) override;
  int runOptionsDialog(OptionsDialog& dialog) override;

  bool windowFails = false;
  bool windowOpen = false;
  std::vector<std::wstring> statuses;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<ShownMessage> messages;
  std::deque<Answer> answers;                    // for Yes/No boxes, in order
  std::function<int(OptionsDialog&)> onOptions;  // plays the user in the dialog
};

struct StartedProcess {
  std::wstring commandLine;
  std::wstring currentFolder;
  bool waited;
};

class FakeProcesses : public ProcessStarter {
 public:
  bool start(const std::wstring& commandLine, const std::wstring& currentFolder,
             bool wait) override;

  bool startFails = false;
  std::vector<StartedProcess> started;
  std::function<void(const StartedProcess&)> whileRunning;  // what the program does
};

// A file is signed by signer S when its bytes start with "signed by S".
class FakeTrust : public TrustCheck {
 public:
  explicit FakeTrust(FakeFileSystem& files) : files_(files) {}
  bool isTrusted(const std::wstring& path, const std::vector<std::wstring>& signers) override;

  std::vector<std::wstring> checked;

 private:
  FakeFileSystem& files_;
};

// "Unpacks" an archive whose bytes are lines "NAME=CONTENT" into the folder, by the rules of
// its kind (archive_rules.h). An archive that does not start with a line is unreadable.
class FakeExtractor : public ArchiveExtractor {
 public:
  explicit FakeExtractor(FakeFileSystem& files) : files_(files) {}
  ExtractReport extract(const std::wstring& archivePath, const std::wstring& folder,
                        ArchiveKind kind) override;

  std::vector<std::wstring> extracted;
  std::vector<ArchiveKind> kinds;

 private:
  FakeFileSystem& files_;
};

class FakeLanguages : public SystemLanguages {
 public:
  LanguageId systemDefault() override { return system; }
  LanguageId userDefault() override { return user; }

  LanguageId system = 0x0409;  // English (United States)
  LanguageId user = 0x0409;
};

class FakeClock : public Clock {
 public:
  std::wstring localTime() override { return time; }
  std::wstring time = L"2026-12-17 10:00:00";
};

// All the fakes wired together as one platform.
struct FakePlatform {
  FakePlatform();

  FakeFileSystem files;
  FakeVersionReader versions{files};
  FakeSite site{files};
  FakeUserInterface ui;
  FakeProcesses processes;
  FakeTrust trust{files};
  FakeExtractor extractor{files};
  FakeLanguages languages;
  BuiltInStringTable strings;
  FakeClock clock;
  Platform platform;
};

}  // namespace qfu::testing
