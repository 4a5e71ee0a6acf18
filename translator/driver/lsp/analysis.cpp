/*
 * Serves the language server's analysis of an open script. DocumentStore keeps open documents by
 * URI, and EditorFiles reads an open document's text ahead of the file on disk, so includes and
 * later rereads see unsaved edits. analyzeDocument copies a document into a working buffer, runs
 * the parse pass, and turns an embedded NUL, pjass's findings or a critical error into Findings
 * with places and notes. The text replay that places need runs only when a report needs it.
 * expandUse puts a probe line after a chosen line, stops the parse after expansion, and cuts out
 * the text between the probe words for a hover.
 */
#include "driver/lsp/analysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "core/error_record.h"
#include "core/status.h"
#include "driver/cli/diagnostic.h"
#include "driver/cli/native_environment.h"
#include "driver/cli/pjass_checker.h"
#include "driver/jass_check.h"
#include "driver/passes.h"
#include "driver/worker.h"
#include "parse/parse_pass.h"
#include "text/dump.h"
#include "text/working_buffer.h"

namespace qf::lsp {
namespace {

// The source label each checker finding carries.
constexpr char kCheckerSource[] = "pjass";
constexpr char kMessageWrittenText[] =
    "the translator wrote the text at fault itself; this is the nearest source line";
// Words no script uses, around the probe line whose expansion hover shows.
constexpr char kProbeStart[] = "qf_probe_start_7f3a";
constexpr char kProbeEnd[] = "qf_probe_end_7f3a";

FoundPlace placeOf(const SourceLocation& location, const std::string& root) {
  FoundPlace place;
  // Made absolute against the workspace root for the editor.
  place.path = absoluteIn(root, location.fileName);
  place.line = location.line;
  place.column = location.column;
  place.width = location.width;
  place.lineText = location.lineText;
  return place;
}

ParseEnvironment environmentFor(const Document& document, const ServerSettings& settings,
                                EditorFiles& files, Clock& clock, RandomBit& random) {
  // The library folder comes from the settings; mapFolder stays empty unless the path holds a
  // slash.
  ParseEnvironment environment{&files, &clock, &random, libraryFolderOf(settings), "", '/'};
  // As the native tool for a script file: the map folder is the script's own folder.
  const std::size_t slash = document.path().rfind('/');
  // For example "/w/maps/a.j" gives the map folder "/w/maps/".
  if (slash != std::string::npos) environment.mapFolder = document.path().substr(0, slash + 1);
  return environment;
}

// "in the expansion of NAME, defined at FILE:LINE", at the place in the define's value.
FoundNote expansionNote(const SourceDiagnosis& diagnosis, const std::string& root) {
  const FoundPlace definition = placeOf(diagnosis.definition, root);
  std::string note = "in the expansion of " + diagnosis.defineName + ", defined at " +
                     shownPathIn(root, definition.path);
  // The line is left off when the definition's line is unknown (0).
  if (diagnosis.definition.line > 0) note += ':' + std::to_string(diagnosis.definition.line);
  return FoundNote{definition, note};
}

// No place but the file.
FoundPlace fileOnly(const std::string& path) {
  FoundPlace place;
  place.path = path;
  return place;
}

RunSettings runSettingsFor(const ServerSettings& settings) {
  RunSettings run;
  run.pass = Pass::kParse;
  // The default version is used unless the setting was given.
  run.war3ver = settings.war3verSet ? settings.war3ver : kWar3VerDefault;
  run.debug = settings.debug;
  return run;
}

}  // namespace

Document* DocumentStore::find(const std::string& uri) {
  const auto found = documents_.find(uri);
  return found == documents_.end() ? nullptr : &found->second;
}

const Document* DocumentStore::findPath(const std::string& path) const {
  // An empty path never matches, so documents whose URI gives no path are not found by path.
  if (path.empty()) return nullptr;
  // A linear scan, comparing stored paths as exact strings.
  for (const auto& [uri, document] : documents_) {
    if (document.path() == path) return &document;
  }
  return nullptr;
}

Document& DocumentStore::open(std::string uri, int version, std::string text) {
  // emplace never replaces an existing key, so a reopened URI is erased first to take the new
  // version and text.
  documents_.erase(uri);
  std::string path = pathOfUri(uri);
  // Normalized lexically ("a/./b.j" becomes "a/b.j") because findPath compares strings exactly.
  if (!path.empty()) path = std::filesystem::path(path).lexically_normal().string();
  const auto [at, added] =
      documents_.emplace(std::piecewise_construct, std::forward_as_tuple(uri),
                         std::forward_as_tuple(uri, std::move(path), version, std::move(text)));
  return at->second;
}

IncludeRead EditorFiles::readFile(const std::string& path, std::vector<std::uint8_t>& contents) {
  const std::string full = absoluteIn(root_, path);
  // An open document wins over the disk, so unsaved edits are what gets included.
  if (const Document* document = documents_.findPath(full)) {
    contents.assign(document->text().begin(), document->text().end());
    return IncludeRead::kDone;
  }
  FileIncludeReader disk;
  return disk.readFile(full, contents);
}

bool EditorFiles::read(std::uint32_t, const std::string& name, std::vector<std::uint8_t>& bytes) {
  // The index argument is ignored; any result but kDone is failure.
  return readFile(name, bytes) == IncludeRead::kDone;
}

bool EditorFiles::exists(const std::string& path) const {
  const std::string full = absoluteIn(root_, path);
  if (documents_.findPath(full)) return true;
  std::error_code error;
  // The error_code form makes a failing check return false instead of throwing.
  return std::filesystem::is_regular_file(full, error);
}

Analysis analyzeDocument(const Document& document, const ServerSettings& settings,
                         EditorFiles& files) {
  Analysis analysis;
  SystemClock clock;
  ClockRandomBit random;
  ParseEnvironment environment = environmentFor(document, settings, files, clock, random);
  SourceMap map;
  // A document without a file path is named by its URI.
  const std::string scriptName = document.path().empty() ? document.uri() : document.path();
  map.addFile(scriptName);
  environment.sourceMap = &map;
  const RunSettings run = runSettingsFor(settings);

  const std::string& text = document.text();
  WorkingBuffer buffer;
  if (!buffer.allocate(text.size())) {
    // Without memory the parse does not run; a single finding on the file says so.
    analysis.findings.push_back(Finding{fileOnly(scriptName), kMessageNoMemory, {}});
    return analysis;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  const char* const path = std::getenv("PATH");
  const std::string pjass =
      settings.sdk.empty() ? std::string() : findPjass(settings.pjass, path ? path : "");
  if (!settings.sdk.empty() && pjass.empty()) {
    // A missing checker is reported, but the parse still runs without the check.
    analysis.checkerProblem = settings.pjass.empty()
                                  ? "Error: pjass not found on PATH; name it with the setting pjass"
                                  : "Error: pjass not found at " + settings.pjass;
  }
  // Text 3's lines are noted only when the checker will run.
  map.setRecordText3(!pjass.empty());
  // The map's lines of text 1 and copies of texts 1 and 2, only when a report needs them.
  const auto replay = [&] {
    const std::vector<std::uint8_t> script(text.begin(), text.end());
    replayTexts(script, ParseSettings{.war3ver = run.war3ver, .debug = run.debug}, environment,
                map);
  };
  SilentStatus status;
  try {
    const PassResult result = runParsePass(
        run, environment, buffer, static_cast<std::uint32_t>(text.size()), status, ParseStop::kAll);
    if (result.embeddedNul) {
      // An embedded NUL gives one file-level finding, and the checker does not run.
      analysis.findings.push_back(Finding{fileOnly(scriptName), kMessageEmbeddedNul, {}});
    } else if (!pjass.empty()) {
      // The SDK folder is resolved against the workspace root.
      PjassChecker checker(pjass, absoluteIn(settings.root, settings.sdk));
      const std::string_view translated(reinterpret_cast<const char*>(buffer.at(result.start)),
                                        result.length);
      const JassCheckResult check =
          checkTranslation(checker, translated, map, buffer.data(), files, replay);
      if (!check.ran) analysis.checkerProblem = check.error;
      for (const JassFinding& found : check.findings) {
        Finding finding;
        finding.source = kCheckerSource;
        if (found.source.place.file >= 0) {
          finding.place = placeOf(found.source.place, settings.root);
          finding.message = found.message;
        } else {
          // Without a source place the finding sits on the file, and the message names the
          // translation line.
          finding.place = fileOnly(scriptName);
          finding.message = found.message + "\nat line " + std::to_string(found.translatedLine) +
                            " of the translation, which no line of the sources wrote";
        }
        if (!found.source.defineName.empty() && found.source.definition.file >= 0) {
          finding.notes.push_back(expansionNote(found.source, settings.root));
        }
        analysis.findings.push_back(std::move(finding));
      }
    }
  } catch (const CriticalError& error) {
    const ErrorRecord& record = error.record();
    // A critical error always needs places, so the replay runs unconditionally here.
    replay();
    const std::vector<SourceDiagnosis> places = diagnoseRecord(record, buffer.data(), map, files);
    Finding finding;
    // The first entry becomes the finding itself; each later entry becomes a note on it.
    for (int index = 0; index < record.entryCount(); ++index) {
      const SourceDiagnosis& diagnosis = places[index];
      const char* message = record.entries[index].message;
      FoundPlace place;
      if (diagnosis.place.file >= 0) {
        place = placeOf(diagnosis.place, settings.root);
      } else {
        place.path = scriptName;
      }
      if (index == 0) {
        finding.place = place;
        finding.message = message;
        // A place that is not exact gets the explanation that the translator wrote that text.
        if (diagnosis.place.file >= 0 && !diagnosis.place.exact) {
          finding.message += "\n";
          finding.message += kMessageWrittenText;
        }
      } else {
        finding.notes.push_back(FoundNote{place, message});
      }
      // Each entry out of a define's expansion is followed by its expansion note.
      if (!diagnosis.defineName.empty() && diagnosis.definition.file >= 0) {
        finding.notes.push_back(expansionNote(diagnosis, settings.root));
      }
    }
    analysis.findings.push_back(std::move(finding));
  }
  return analysis;
}

std::string expandUse(const Document& document, std::uint32_t line, std::string_view use,
                      const ServerSettings& settings, EditorFiles& files) {
  // The probe goes in right after the use's own line, so the defines stand as they do there
  // (setdef and undef take effect in text order).
  const std::string& text = document.text();
  // The end of the text when it has fewer line ends than line.
  std::size_t insertAt = text.size();
  {
    std::uint32_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n' ||
          (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'))) {
        if (seen++ == line) {
          insertAt = at + 1;
          break;
        }
      }
    }
  }
  std::string script = text.substr(0, insertAt);
  // At the end a line end is added first, so the probe starts its own line even when the text has
  // no final line end.
  if (insertAt == text.size()) script += "\r\n";
  script += kProbeStart;
  script += ' ';
  script += use;
  script += ' ';
  script += kProbeEnd;
  script += "\r\n";
  script += text.substr(insertAt);

  SystemClock clock;
  ClockRandomBit random;
  const ParseEnvironment environment = environmentFor(document, settings, files, clock, random);
  const RunSettings run = runSettingsFor(settings);
  WorkingBuffer buffer;
  if (!buffer.allocate(script.size())) return {};
  std::memcpy(buffer.data(), script.data(), script.size());
  SilentStatus status;
  try {
    const PassResult result =
        runParsePass(run, environment, buffer, static_cast<std::uint32_t>(script.size()), status,
                     ParseStop::kExpand);
    if (result.embeddedNul) return {};
    const std::string dumped = dumpWorkingText(buffer, result.start, result.start + result.length);
    const std::size_t start = dumped.find(kProbeStart);
    if (start == std::string::npos) return {};
    // sizeof counts the array's terminating NUL, so 1 is taken off to skip exactly the marker.
    const std::size_t from = start + sizeof kProbeStart - 1;
    const std::size_t end = dumped.find(kProbeEnd, from);
    if (end == std::string::npos) return {};
    std::string expansion = dumped.substr(from, end - from);
    // Line ends of the dump become blanks: a hover shows one line per use.
    std::replace(expansion.begin(), expansion.end(), '\r', ' ');
    std::replace(expansion.begin(), expansion.end(), '\n', ' ');
    const std::size_t first = expansion.find_first_not_of(' ');
    // An expansion of only blanks gives an empty string, and so no hover.
    if (first == std::string::npos) return {};
    const std::size_t last = expansion.find_last_not_of(' ');
    // Trimmed to its first and last non-blank characters.
    return expansion.substr(first, last + 1 - first);
  } catch (const CriticalError&) {
    // A critical error or failed allocation during the parse also gives an empty string.
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace qf::lsp
