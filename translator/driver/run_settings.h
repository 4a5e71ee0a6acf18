// Run settings: what one run of the translator does, fixed once from the command line.
#pragma once

#include <string>
#include <string_view>

#include "core/path_limits.h"
#include "defines/predefined.h"

namespace qf {

enum class Pass { kNone, kParse, kOptimize };

inline constexpr const char kParseResultFileName[] = "parsed_war3map.j";
inline constexpr const char kOptimizeResultFileName[] = "optimized_war3map.j";
// The name map of /shn, beside the result file.
inline constexpr const char kNameMapFileName[] = "optimized_war3map.names";

struct RunSettings {
  Pass pass = Pass::kNone;
  const char* resultFileName = kParseResultFileName;
  const char* war3ver = kWar3VerDefault;  // null: WAR3VER exists but has no value (/nop)
  bool debug = false;                     // keep the statements of `debug` lines; define DEBUG
  bool shortenNames = false;              // the optimizer shortens the script's names (/shn)
  std::string nameMapFile;                // where the name map goes; empty: nowhere
  std::string mapPath;
  std::string mapFolder;        // map path up to and including its last separator
  bool mapPathTooLong = false;  // the path ran past kLongestPath characters
};

// Reads the translator's command line as the editor's integration writes it: the whole line,
// the program's own name included. Options start at the first '/', and are tested in the
// fixed order version, debug, name shortening, run option, each exactly five characters with
// one blank after it (debug is not read after /nop); the map path starts ten characters after the
// run option's slash and runs to the next double quote (or the end of the line when none closes
// it). `separator` is the folder separator that ends the map folder: '\\' on Windows, '/' natively.
RunSettings parseCommandLine(std::string_view commandLine, char separator);

// The working folder and library folder derived from the current directory in pass mode.
struct WorkingFolders {
  std::string workingFolder;
  std::string libraryFolder;     // working folder + separator + "lib" + separator
  bool changeDirectory = false;  // the working folder is a subfolder to be made current
  bool tooLong = false;          // the library folder does not fit in kLongestPath characters
};

// The current directory is the working folder when it ends in the last four characters of the
// translator's folder name "Quillforge"; otherwise its subfolder "Quillforge" is.
WorkingFolders deriveWorkingFolders(std::string_view currentDirectory, char separator);

}  // namespace qf
