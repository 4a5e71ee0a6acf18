/*
 * Implements the fakes of the platform services in memory. FakeFileSystem keeps files, folders and
 * locked paths in maps and sets. The version reader, site, trust check and extractor each read or
 * write through a reference to that one file system, so a test sees a download, an unpacking or a
 * removal as a change to the same `files` map. Each fake also records what was asked of it, for
 * the tests to inspect afterwards, and FakePlatform wires them all into one Platform.
 */
#include "updater/test_support.h"

#include "updater/archive_rules.h"

namespace qfu::testing {

bool FakeFileSystem::exists(const std::wstring& path) {
  return files.count(path) != 0 || folders.count(path) != 0;
}

std::optional<std::string> FakeFileSystem::read(const std::wstring& path, std::size_t limit) {
  const auto file = files.find(path);
  if (file == files.end()) return std::nullopt;
  // Only reads of existing files are counted; `limit` cuts the returned copy, while the stored
  // file stays whole.
  ++reads[path];
  return file->second.substr(0, limit);
}

bool FakeFileSystem::write(const std::wstring& path, std::string_view bytes) {
  // A locked path refuses the write whether or not a file is there; any other path is created or
  // overwritten.
  if (locked.count(path) != 0) return false;
  files[path] = std::string(bytes);
  return true;
}

bool FakeFileSystem::remove(const std::wstring& path) {
  if (files.count(path) == 0 || locked.count(path) != 0) return false;
  files.erase(path);
  removed.push_back(path);
  return true;
}

bool FakeFileSystem::move(const std::wstring& from, const std::wstring& to) {
  // move never overwrites: a file or folder at `to` makes it fail. replace, below, overwrites a
  // file unless `to` is a folder or locked.
  if (files.count(from) == 0 || exists(to)) return false;
  files[to] = std::move(files[from]);
  files.erase(from);
  return true;
}

bool FakeFileSystem::replace(const std::wstring& from, const std::wstring& to) {
  if (files.count(from) == 0 || folders.count(to) != 0 || locked.count(to) != 0) return false;
  files[to] = std::move(files[from]);
  files.erase(from);
  return true;
}

bool FakeFileSystem::createFolder(const std::wstring& path) {
  // A folder cannot share its path with a file; creating a folder that already exists succeeds
  // again.
  if (files.count(path) != 0) return false;
  folders.insert(path);
  return true;
}

Version FakeVersionReader::fileVersion(const std::wstring& path) {
  const auto version = fileVersions.find(path);
  // A version needs both the file in the file system and an entry in fileVersions; otherwise the
  // default Version comes back and no read is counted.
  if (!files_.exists(path) || version == fileVersions.end()) return Version{};
  ++files_.reads[path];
  return version->second;
}

std::optional<Version> FakeVersionReader::versionString(const std::wstring& path,
                                                        std::wstring_view name) {
  const auto block = strings.find(path);
  if (!files_.exists(path) || block == strings.end()) return std::nullopt;
  ++files_.reads[path];
  const auto value = block->second.find(std::wstring(name));
  if (value == block->second.end()) return std::nullopt;
  // A missing block or name gives nullopt, and a present name gives whatever parseVersionText
  // makes of its text.
  return parseVersionText(value->second);
}

DownloadResult FakeSite::fetch(const std::wstring& url, const std::wstring& localPath,
                               ProgressSink& sink, std::uint64_t maxBytes) {
  // Every request is recorded before its outcome is known, so failed and unknown URLs also appear
  // in requested and limits. onFetch then runs before the lookup and may change `served` or the
  // files.
  requested.push_back(url);
  limits.push_back(maxBytes);
  if (onFetch) onFetch(url);
  // A failure listed for the URL wins over any bytes served for it.
  if (const auto failure = failing.find(url); failure != failing.end()) return failure->second;
  const auto file = served.find(url);
  if (file == served.end()) return DownloadResult::kResourceNotFound;
  // Progress in two steps, as a transfer of two blocks reports it.
  const std::uint64_t size = file->second.size();
  // A file over the limit writes nothing, while exactly maxBytes passes. A 10-byte file reports
  // (5, 10) and then (10, 10) to the sink.
  if (size > maxBytes) return DownloadResult::kObjectNotFound;
  sink.progress(size / 2, size);
  sink.progress(size, size);
  files_.write(localPath, file->second);
  return DownloadResult::kDone;
}

bool FakeUserInterface::openProgressWindow() {
  // With windowFails set, the window stays closed, so setProgress records nothing and no message
  // counts as owned.
  windowOpen = !windowFails;
  return windowOpen;
}

void FakeUserInterface::setProgress(std::uint64_t done, std::uint64_t total) {
  if (windowOpen) progress.emplace_back(done, total);
}

Answer FakeUserInterface::showMessage(const std::wstring& text, const std::wstring& caption,
                                      MessageIcon icon, MessageButtons buttons,
                                      MessageOwner owner) {
  // A message counts as owned only while the window is open and the caller named the progress
  // window as its owner.
  messages.push_back(ShownMessage{text, caption, icon, buttons,
                                  windowOpen && owner == MessageOwner::kProgressWindow});
  // OK boxes answer kOk without touching the queue. Yes/No boxes take the next queued answer, or
  // kNo once the queue is empty.
  if (buttons == MessageButtons::kOk) return Answer::kOk;
  if (answers.empty()) return Answer::kNo;
  const Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

int FakeUserInterface::runOptionsDialog(OptionsDialog& dialog) {
  return onOptions ? onOptions(dialog) : 2;
}

bool FakeProcesses::start(const std::wstring& commandLine, const std::wstring& currentFolder,
                          bool wait) {
  // A failing start records nothing and skips whileRunning.
  if (startFails) return false;
  started.push_back(StartedProcess{commandLine, currentFolder, wait});
  // whileRunning sees the process just recorded and runs before start returns, whatever `wait` is.
  if (whileRunning) whileRunning(started.back());
  return true;
}

bool FakeTrust::isTrusted(const std::wstring& path, const std::vector<std::wstring>& signers) {
  checked.push_back(path);
  const auto file = files_.files.find(path);
  if (file == files_.files.end()) return false;
  // Each wide character of the signer is cast to char, and the file's bytes must begin with
  // "signed by " plus that text. This is a prefix test, so "signed by AB" also trusts signer "A".
  // An empty signer never matches, so an empty list gives false.
  for (const std::wstring& signer : signers) {
    std::string expected = "signed by ";
    for (const wchar_t c : signer) expected += static_cast<char>(c);
    if (!signer.empty() && file->second.compare(0, expected.size(), expected) == 0) return true;
  }
  return false;
}

ExtractReport FakeExtractor::extract(const std::wstring& archivePath, const std::wstring& folder,
                                     ArchiveKind kind) {
  extracted.push_back(archivePath);
  kinds.push_back(kind);
  ExtractReport report;
  const auto archive = files_.files.find(archivePath);
  if (archive == files_.files.end()) {
    report.refusal = L"cannot be opened";
    return report;
  }
  const std::string bytes = archive->second;
  // A single '=' anywhere in the bytes makes the archive readable; without one it is refused as
  // not a zip.
  if (bytes.find('=') == std::string::npos) {
    report.refusal = L"not a zip archive";
    return report;
  }
  report.unpacked = true;
  std::size_t start = 0;
  // The bytes are split into lines at '\n', and a line without '=' is skipped silently.
  // decideEntry judges each name by the archive's kind, and a refused entry goes to skipped with
  // its reason.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::wstring name;
    for (const char c : line.substr(0, equals)) name += static_cast<wchar_t>(c);
    const EntryDecision decision = decideEntry(kind, name);
    if (!decision.target) {
      report.skipped.push_back(SkippedEntry{name, decision.reason});
      continue;
    }
    // `written` keeps the '/' form, while the file-system path uses '\\', so `folder` must end in
    // its own separator: folder L"C:\\p\\" and entry lib/a.j write C:\p\lib\a.j.
    std::wstring target = *decision.target;
    for (wchar_t& c : target) {
      if (c == L'/') c = L'\\';
    }
    files_.write(folder + target, line.substr(equals + 1));
    report.written.push_back(*decision.target);
  }
  return report;
}

// The platform member is declared last, so every fake it refers to is constructed before it.
FakePlatform::FakePlatform()
    : platform{files, versions, site, ui, processes, trust, extractor, languages, strings, clock} {}

}  // namespace qfu::testing
