/*
 * Turns the native tool's argument list into CliOptions: help, version, the language server, the
 * editor integration's slash line, the names command, or a parse or optimize run. Run arguments
 * are read in one left-to-right loop in which each option is recognised only for the pass it
 * belongs to, so a parse-only option given to optimize falls to the unknown-option branch. Rules
 * that join several options are checked after the loop, and the first one broken returns a usage
 * error with its message.
 */
#include "driver/cli/cli_options.h"

namespace qf {

const char kUsageText[] =
    "usage: quillforge parse    [--war3ver=23|24|none] [--debug] [--lib DIR]\n"
    "                           [--stop-after=preprocess|defines|expand] [--dump]\n"
    "                           [--check --sdk DIR [--pjass PATH]]\n"
    "                           [--progress|--quiet] [-o OUT] INPUT\n"
    "       quillforge optimize [--war3ver=23|24|none] [--shorten-names [--name-map FILE]]\n"
    "                           [--progress|--quiet] [-o OUT] INPUT\n"
    "       quillforge names --map FILE   (standard input to output, short names turned back)\n"
    "       quillforge lsp [--stdio]    (the language server, on standard input and output)\n"
    "       quillforge --help | --version\n"
    "       quillforge /v24 /dbg /mapparse\"MAP\"   (the map editor integration's form)\n"
    "\n"
    "INPUT is a map archive (its war3map.j is replaced, the result is kept in the working\n"
    "folder) or a script file (the result goes to OUT or standard output).\n"
    "Progress goes to standard error when it is a terminal; --progress shows it anyway,\n"
    "--quiet shows errors only.\n"
    "--check runs pjass on the translation of a script file, with common.j and Blizzard.j\n"
    "from the --sdk folder, and names what it finds at the Krell file and line.\n";

namespace {

// A usage error is a fresh CliOptions with only the mode and message set, so no setting parsed
// before the error goes out with it.
CliOptions usageError(std::string message) {
  CliOptions options;
  options.mode = CliMode::kUsageError;
  options.error = std::move(message);
  return options;
}

// A prefix match: "--war3ver=24" with the prefix "--war3ver=" gives "24"; an argument equal to the
// prefix gives an empty value, which the callers then refuse as none of their listed words.
bool takeValue(const std::string& argument, const char* prefix, std::string& value) {
  const std::string start(prefix);
  if (argument.compare(0, start.size(), start) != 0) return false;
  value = argument.substr(start.size());
  return true;
}

}  // namespace

CliOptions parseCliArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usageError("no command given");
  const std::string& first = arguments[0];
  CliOptions options;
  if (first == "--help" || first == "-h") {
    options.mode = CliMode::kHelp;
    return options;
  }
  if (first == "--version") {
    options.mode = CliMode::kVersion;
    return options;
  }
  // Each further argument must be exactly --stdio; giving it twice is still accepted.
  if (first == "lsp") {
    // The editor passes the settings in the protocol's initialize request. Standard input and
    // output are the only channel; --stdio, which clients add to say so, is taken.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
      if (arguments[index] != "--stdio") {
        return usageError("lsp takes no option but --stdio: '" + arguments[index] + "'");
      }
    }
    options.mode = CliMode::kLanguageServer;
    return options;
  }

  // The empty test guards first[0]. Joining with single spaces rejoins a quoted path that the
  // shell split, as /mapparse"/maps/my and map.w3x" become one line again before parseCommandLine
  // reads it with '/' as the option sign; a line that names no pass gives kAbout.
  if (!first.empty() && first[0] == '/') {
    // The editor integration's line, without the program's name: the options and the path
    // joined as the integration wrote them.
    std::string line;
    for (const std::string& argument : arguments) {
      if (!line.empty()) line += ' ';
      line += argument;
    }
    options.translatorLine = true;
    options.settings = parseCommandLine(line, '/');
    options.mode = options.settings.pass == Pass::kNone ? CliMode::kAbout : CliMode::kRun;
    return options;
  }

  if (first == "names") {
    // Exactly three arguments: "names --map" alone or with a second file is refused.
    if (arguments.size() != 3 || arguments[1] != "--map")
      return usageError("names takes --map FILE and nothing else");
    options.mode = CliMode::kRestoreNames;
    options.nameMap = arguments[2];
    return options;
  }
  options.mode = CliMode::kRun;
  if (first == "parse") {
    options.settings.pass = Pass::kParse;
    options.settings.resultFileName = kParseResultFileName;
  } else if (first == "optimize") {
    options.settings.pass = Pass::kOptimize;
    options.settings.resultFileName = kOptimizeResultFileName;
  } else {
    return usageError("unknown command '" + first + "'");
  }
  // Gates the parse-only options; --war3ver, --progress, --quiet and -o are tested without it, so
  // both passes take them.
  const bool parse = options.settings.pass == Pass::kParse;
  std::string input;
  for (std::size_t index = 1; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    std::string value;
    if (takeValue(argument, "--war3ver=", value)) {
      if (value == "23") {
        options.settings.war3ver = kWar3Ver23;
      } else if (value == "24") {
        options.settings.war3ver = kWar3Ver24;
      } else if (value == "none") {
        // Null makes WAR3VER a define with no value.
        options.settings.war3ver = nullptr;
      } else {
        return usageError("--war3ver takes 23, 24 or none");
      }
    } else if (parse && argument == "--debug") {
      options.settings.debug = true;
    } else if (parse && argument == "--lib") {
      // An option that takes the next argument consumes it by advancing index, and refuses when it
      // was the last one; the value is taken as it stands, even if it begins with '-'.
      if (++index == arguments.size()) return usageError("--lib needs a folder");
      options.libraryFolder = arguments[index];
    } else if (parse && takeValue(argument, "--stop-after=", value)) {
      if (value == "preprocess") {
        options.stopAfter = ParseStop::kPreprocess;
      } else if (value == "defines") {
        options.stopAfter = ParseStop::kDefines;
      } else if (value == "expand") {
        options.stopAfter = ParseStop::kExpand;
      } else {
        return usageError("--stop-after takes preprocess, defines or expand");
      }
    } else if (parse && argument == "--dump") {
      options.dump = true;
    } else if (!parse && argument == "--shorten-names") {
      options.settings.shortenNames = true;
    } else if (!parse && argument == "--name-map") {
      if (++index == arguments.size()) return usageError("--name-map needs a file name");
      options.settings.nameMapFile = arguments[index];
    } else if (parse && argument == "--check") {
      options.check = true;
    } else if (parse && argument == "--pjass") {
      if (++index == arguments.size()) return usageError("--pjass needs the program's path");
      options.pjass = arguments[index];
    } else if (parse && argument == "--sdk") {
      if (++index == arguments.size()) return usageError("--sdk needs a folder");
      options.sdkFolder = arguments[index];
    } else if (argument == "--progress") {
      options.progress = true;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "-o") {
      if (++index == arguments.size()) return usageError("-o needs a file name");
      options.output = arguments[index];
    } else if (argument.size() > 1 && argument[0] == '-') {
      return usageError("unknown option '" + argument + "' for " + first);
    } else if (input.empty()) {
      input = argument;
    } else {
      return usageError("more than one INPUT given");
    }
  }
  if (input.empty()) return usageError("no INPUT given");
  // Since stopAfter defaults to kAll, --dump is accepted only with an explicit --stop-after.
  if (options.dump && options.stopAfter == ParseStop::kAll)
    return usageError("--dump needs --stop-after");
  // Tested after the loop, so --name-map may stand before --shorten-names.
  if (!options.settings.nameMapFile.empty() && !options.settings.shortenNames)
    return usageError("--name-map needs --shorten-names");
  if (options.check && options.stopAfter != ParseStop::kAll)
    return usageError("--check needs the whole pass, not --stop-after");
  if (options.check && options.sdkFolder.empty())
    return usageError(
        "--check needs --sdk DIR, the folder with the game's common.j and Blizzard.j");
  // --pjass and --sdk only make sense as parts of --check, so either one without it is refused.
  if (!options.check && (!options.pjass.empty() || !options.sdkFolder.empty()))
    return usageError("--pjass and --sdk go with --check");
  if (options.progress && options.quiet)
    return usageError("--progress and --quiet exclude each other");
  options.settings.mapPath = input;
  // The map folder is INPUT up to and including its last '/', so "maps/x.j" gives "maps/"; with no
  // '/' the folder keeps its default, and a backslash is not taken as a separator.
  const std::size_t lastSeparator = input.rfind('/');
  if (lastSeparator != std::string::npos)
    options.settings.mapFolder = input.substr(0, lastSeparator + 1);
  return options;
}

bool showsProgress(const CliOptions& options, bool standardErrorIsTerminal) {
  // --quiet wins; otherwise progress shows when asked for or when standard error is a terminal.
  if (options.quiet) return false;
  return options.progress || standardErrorIsTerminal;
}

}  // namespace qf
