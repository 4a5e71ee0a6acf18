// The native tool's command line: the translator's own line as the editor's integration writes
// it (`/v24 /dbg /mapparse"path"`), or the conventional one:
//
//   quillforge parse    [--war3ver=23|24|none] [--debug] [--lib DIR] [--stop-after=PHASE]
//                       [--dump] [-o OUT] INPUT
//   quillforge optimize [--war3ver=23|24|none] [-o OUT] INPUT
//   quillforge --help | --version
#pragma once

#include <string>
#include <vector>

#include "core/parse_environment.h"
#include "driver/run_settings.h"

namespace qf {

enum class CliMode { kHelp, kVersion, kAbout, kRun, kUsageError };

struct CliOptions {
  CliMode mode = CliMode::kUsageError;
  bool translatorLine = false;  // the editor integration's form: INPUT is always a map
  RunSettings settings;         // pass, war3ver, debug, map path (INPUT)
  std::string output;           // -o; empty: standard output (script input only)
  std::string libraryFolder;    // --lib; empty: the working folder's "lib"
  ParseStop stopAfter = ParseStop::kAll;
  bool dump = false;
  std::string error;  // the usage error, for kUsageError
};

CliOptions parseCliArguments(const std::vector<std::string>& arguments);

extern const char kUsageText[];

}  // namespace qf
