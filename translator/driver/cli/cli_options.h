// The native tool's command line: the translator's own line as the editor's integration writes
// it (`/v24 /dbg /mapparse"path"`), or the conventional one:
//
//   quillforge parse    [--war3ver=23|24|none] [--debug] [--lib DIR] [--stop-after=PHASE]
//                       [--dump] [--check --sdk DIR [--pjass PATH]] [--progress|--quiet]
//                       [-o OUT] INPUT
//   quillforge optimize [--war3ver=23|24|none] [--shorten-names [--name-map FILE]]
//                       [--progress|--quiet] [-o OUT] INPUT
//   quillforge names --map FILE
//   quillforge lsp [--stdio]
//   quillforge --help | --version
#pragma once

#include <string>
#include <vector>

#include "core/parse_environment.h"
#include "driver/run_settings.h"

namespace qf {

enum class CliMode { kHelp, kVersion, kAbout, kRun, kLanguageServer, kRestoreNames, kUsageError };

struct CliOptions {
  CliMode mode = CliMode::kUsageError;
  bool translatorLine = false;  // the editor integration's form: INPUT is always a map
  RunSettings settings;         // pass, war3ver, debug, map path (INPUT)
  std::string output;           // -o; empty: standard output (script input only)
  std::string libraryFolder;    // --lib; empty: the working folder's "lib"
  ParseStop stopAfter = ParseStop::kAll;
  bool dump = false;
  bool check = false;     // --check: pjass checks the translation (script input only)
  std::string pjass;      // --pjass; empty: pjass on PATH
  std::string sdkFolder;  // --sdk: the folder with the game's common.j and Blizzard.j
  bool progress = false;  // --progress: progress on standard error even when it is no terminal
  bool quiet = false;     // --quiet: errors only, no progress and no closing line
  std::string nameMap;    // names --map: the name map to read
  std::string error;      // the usage error, for kUsageError
};

CliOptions parseCliArguments(const std::vector<std::string>& arguments);

// Whether a run shows its progress and its closing line on standard error. Unwatched output (a
// file, a pipe, a build log) stays empty on success unless --progress asks for it.
bool showsProgress(const CliOptions& options, bool standardErrorIsTerminal);

extern const char kUsageText[];

}  // namespace qf
