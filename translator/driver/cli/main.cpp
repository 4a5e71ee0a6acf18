// The native tool: the translator's passes on a map archive or a plain script file.
// Exit codes: 0 done, 1 archive or critical script error, 2 usage error. `quillforge lsp`
// serves the language server protocol instead (driver/lsp/).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/cli/cli_options.h"
#include "driver/cli/console_host.h"
#include "driver/cli/engine_archive.h"
#include "driver/cli/native_environment.h"
#include "driver/cli/pjass_checker.h"
#include "driver/cli/report_sources.h"
#include "driver/jass_check.h"
#include "driver/lsp/server.h"
#include "driver/name_map.h"
#include "driver/passes.h"
#include "driver/worker.h"
#include "parse/parse_pass.h"
#include "program_version.h"
#include "text/dump.h"

namespace qf {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kMessageNotAFile[] = "Error: the input is a folder, device or pipe, not a file";

constexpr char kAboutText[] = "Krell parser and optimizer Quillforge v " QF_VERSION_TEXT
                              "\n"
                              "Made by the Quillforge developers for Warcraft III map makers.\n";

int usage(const std::string& message) {
  std::fprintf(stderr, "quillforge: %s\n\n%s", message.c_str(), kUsageText);
  return kExitUsage;
}

std::string currentDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The map's run, as the Windows program does it, from the working folder. `announce`: say where
// the result went, after the progress.
int runOnMap(CliOptions& options, ParseEnvironment& environment, ConsoleHost& host, bool announce) {
  RunSettings& settings = options.settings;
  settings.mapPath = absolutePath(settings.mapPath);
  const std::size_t lastSeparator = settings.mapPath.rfind('/');
  settings.mapFolder =
      lastSeparator == std::string::npos ? "" : settings.mapPath.substr(0, lastSeparator + 1);

  const WorkingFolders folders = deriveWorkingFolders(currentDirectory(), '/');
  if (folders.tooLong) {
    host.showRunError("Error: working folder path too long");
    return kExitFailed;
  }
  if (folders.changeDirectory) {
    mkdir(folders.workingFolder.c_str(), 0777);  // an existing folder is fine
    if (chdir(folders.workingFolder.c_str()) != 0) {
      host.showRunError("Error: cannot enter the working folder");
      return kExitFailed;
    }
  }
  environment.libraryFolder =
      options.libraryFolder.empty() ? folders.libraryFolder : options.libraryFolder + "/";
  environment.mapFolder = settings.mapFolder;

  EngineArchive archive;
  const int exitCode = runWorker(settings, environment, archive, host);
  if (exitCode == kExitDone && announce)
    std::fprintf(stderr, "%s: war3map.j replaced; result kept in %s/%s\n", settings.mapPath.c_str(),
                 folders.workingFolder.c_str(), settings.resultFileName);
  return exitCode;
}

// What --check reads besides the translation: the map the pass noted into, the sources that
// name the places, and the replay that completes the map for them.
struct CheckSources {
  const SourceMap& map;
  SourceFiles& files;
  const std::function<void()>& replay;
};

// pjass over the translation; what it finds goes to standard error at the Krell places.
// Whether the run goes on: nothing found.
bool translationPassesCheck(const CliOptions& options, const CheckSources& sources,
                            const WorkingBuffer& buffer, const PassResult& result,
                            ConsoleHost& host) {
  PjassChecker checker(options.pjass, options.sdkFolder);
  const std::string_view translated(reinterpret_cast<const char*>(buffer.at(result.start)),
                                    result.length);
  const JassCheckResult check = checkTranslation(checker, translated, sources.map, buffer.data(),
                                                 sources.files, sources.replay);
  if (!check.ran) {
    host.showRunError(check.error.c_str());
    return false;
  }
  std::string report;
  for (const JassFinding& finding : check.findings) {
    report += formatJassFinding(finding, options.settings.mapPath);
  }
  std::fputs(report.c_str(), stderr);
  return check.findings.empty();
}

// A plain script file: the result goes to -o or standard output.
int runOnScript(const CliOptions& options, ParseEnvironment& environment, ConsoleHost& host,
                const CheckSources& checkSources) {
  const RunSettings& settings = options.settings;
  WorkingBuffer buffer;
  std::uint32_t size = 0;
  switch (readScriptIntoBuffer(settings.mapPath, buffer, size)) {
    case ScriptReadResult::kDone:
      break;
    case ScriptReadResult::kCannotRead:
      host.showRunError("Error: cannot read the script file");
      return kExitFailed;
    case ScriptReadResult::kNotAFile:
      host.showRunError(kMessageNotAFile);
      return kExitFailed;
    case ScriptReadResult::kNoMemory:
      host.showRunError(kMessageNoMemory);
      return kExitFailed;
  }

  environment.libraryFolder = options.libraryFolder.empty() ? "lib/" : options.libraryFolder + "/";
  environment.mapFolder = settings.mapFolder;
  PassResult result;
  try {
    result = settings.pass == Pass::kParse
                 ? runParsePass(settings, environment, buffer, size, host, options.stopAfter)
                 : runPass(settings, environment, buffer, size, host);
  } catch (const CriticalError& error) {
    host.showCriticalError(error.record(), buffer);
    return kExitFailed;
  }
  if (result.embeddedNul) {
    host.showRunError(kMessageEmbeddedNul);
    return kExitFailed;
  }
  for (const std::string& note : result.notes) host.showNote(note);
  if (!settings.nameMapFile.empty() &&
      !writeWholeFile(settings.nameMapFile,
                      reinterpret_cast<const std::uint8_t*>(result.nameMap.data()),
                      result.nameMap.size())) {
    host.showRunError(kMessageCannotWriteNameMap);
    return kExitFailed;
  }
  if (options.check && !translationPassesCheck(options, checkSources, buffer, result, host)) {
    return kExitFailed;
  }
  const std::uint8_t* bytes = buffer.at(result.start);
  std::string dump;
  if (options.dump) {
    dump = dumpWorkingText(buffer, result.start, result.start + result.length);
    bytes = reinterpret_cast<const std::uint8_t*>(dump.data());
    result.length = static_cast<std::uint32_t>(dump.size());
  }
  if (!options.output.empty()) {
    if (!writeWholeFile(options.output, bytes, result.length)) {
      host.showRunError(kMessageCannotWriteResult);
      return kExitFailed;
    }
  } else if (std::fflush(stdout) != 0 || !writeAll(STDOUT_FILENO, bytes, result.length)) {
    return kExitFailed;
  }
  return kExitDone;
}

// Reads all of a stream.
bool readAll(std::FILE* file, std::string& text) {
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return !std::ferror(file);
}

// names --map FILE: standard input to standard output with the short names turned back.
int restoreNames(const CliOptions& options) {
  std::FILE* file = std::fopen(options.nameMap.c_str(), "rb");
  std::string mapText;
  if (!file || !readAll(file, mapText)) {
    if (file) std::fclose(file);
    std::fprintf(stderr, "%s: Error: cannot read the name map\n", options.nameMap.c_str());
    return kExitFailed;
  }
  std::fclose(file);
  NameMap map;
  std::string error;
  if (!map.read(mapText, error)) {
    std::fprintf(stderr, "%s: Error: %s\n", options.nameMap.c_str(), error.c_str());
    return kExitFailed;
  }
  std::string input;
  if (!readAll(stdin, input)) {
    std::fprintf(stderr, "quillforge: Error: cannot read standard input\n");
    return kExitFailed;
  }
  const std::string restored = map.restore(input);
  if (!writeAll(STDOUT_FILENO, reinterpret_cast<const std::uint8_t*>(restored.data()),
                restored.size()))
    return kExitFailed;
  return kExitDone;
}

int run(int argc, char** argv) {
  CliOptions options = parseCliArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.mode) {
    case CliMode::kUsageError:
      return usage(options.error);
    case CliMode::kHelp:
      std::fputs(kUsageText, stdout);
      return kExitDone;
    case CliMode::kVersion:
    case CliMode::kAbout:
      std::fputs(kAboutText, stdout);
      return kExitDone;
    case CliMode::kLanguageServer:
      return lsp::runServer(STDIN_FILENO, STDOUT_FILENO, QF_VERSION_TEXT);
    case CliMode::kRestoreNames:
      return restoreNames(options);
    case CliMode::kRun:
      break;
  }
  // The map's run works from the working folder: a name map named relative to here stays here.
  std::string& nameMapFile = options.settings.nameMapFile;
  if (!nameMapFile.empty() && nameMapFile[0] != '/' && options.translatorLine == false)
    nameMapFile = currentDirectory() + "/" + nameMapFile;

  const bool terminal = isatty(STDERR_FILENO) != 0;
  const bool progress = showsProgress(options, terminal);
  ConsoleHost host(stderr, terminal, options.settings.mapPath, !progress);
  if (options.quiet) host.hideNotes();
  // Refused before anything opens it: the search for an archive's header would wait on a pipe
  // for a writer, and read a device without end.
  if (namesOtherThanAFile(options.settings.mapPath)) {
    host.showRunError(kMessageNotAFile);
    return kExitFailed;
  }

  const bool isMap = options.translatorLine || hasMapExtension(options.settings.mapPath) ||
                     looksLikeArchive(options.settings.mapPath);
  if (options.settings.pass == Pass::kParse && isMap && options.stopAfter != ParseStop::kAll)
    return usage("--stop-after works on script files only: a map gets only a whole pass");
  if (isMap && !options.output.empty()) return usage("-o works on script files only");
  if (isMap && options.check) return usage("--check works on script files only");

  FileIncludeReader includes;
  SystemClock clock;
  ClockRandomBit random;
  ParseEnvironment environment{&includes, &clock, &random, "", "", '/'};
  // Critical errors name the place in the user's files: the parse pass notes where its texts
  // come from, and the report reads the files again.
  SourceMap sourceMap;
  sourceMap.addFile(isMap ? mapScriptName(absolutePath(options.settings.mapPath))
                          : options.settings.mapPath);
  ReportSources sources(isMap ? absolutePath(options.settings.mapPath) : options.settings.mapPath,
                        isMap);
  // The lines of text 1 are noted only for a report, by running phase 1 once more.
  const std::function<void()> replay = [&] {
    std::vector<std::uint8_t> script;
    if (!sources.read(0, sourceMap.fileName(0), script)) return;
    const ParseSettings settings{.war3ver = options.settings.war3ver,
                                 .debug = options.settings.debug};
    replayTexts(script, settings, environment, sourceMap);
  };
  if (options.settings.pass == Pass::kParse) {
    environment.sourceMap = &sourceMap;
    sourceMap.setRecordText3(options.check);
    host.setSources(&sourceMap, &sources, replay);
  }
  try {
    return isMap
               ? runOnMap(options, environment, host, progress)
               : runOnScript(options, environment, host, CheckSources{sourceMap, sources, replay});
  } catch (const std::bad_alloc&) {
    // The map's run reports this itself before anything in the archive changes (worker.cpp);
    // here it ends a script file's run, whose phases, included files and dump grow with the
    // script, the same way.
    host.showRunError(kMessageNoMemory);
    return kExitFailed;
  }
}

}  // namespace
}  // namespace qf

int main(int argc, char** argv) { return qf::run(argc, argv); }
