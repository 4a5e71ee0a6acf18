#include "driver/run_settings.h"

namespace qf {
namespace {

constexpr std::string_view kTranslatorFolderName = "Quillforge";

// The four characters after the slash at `slash`, or fewer at the end of the line.
bool optionIs(std::string_view line, std::size_t slash, std::string_view word) {
  return line.substr(slash + 1, 4) == word;
}

}  // namespace

RunSettings parseCommandLine(std::string_view line, char separator) {
  RunSettings settings;
  std::size_t slash = line.find('/');
  if (slash == std::string_view::npos) return settings;

  // Version option, at most one. "/nop " goes straight to the run option.
  const char* war3ver = kWar3VerDefault;
  bool debug = false;
  bool afterNop = false;
  if (optionIs(line, slash, "nop ")) {
    war3ver = nullptr;
    slash += 5;
    afterNop = true;
  } else if (optionIs(line, slash, "v23 ")) {
    war3ver = kWar3Ver23;
    slash += 5;
  } else if (optionIs(line, slash, "v24 ")) {
    war3ver = kWar3Ver24;
    slash += 5;
  }
  if (!afterNop && optionIs(line, slash, "dbg ")) {
    debug = true;
    slash += 5;
  }
  bool shortenNames = false;
  if (optionIs(line, slash, "shn ")) {
    shortenNames = true;
    slash += 5;
  }
  // The run option must start exactly here: a second blank or any other option means no pass.
  if (slash >= line.size() || line[slash] != '/') return settings;
  if (optionIs(line, slash, "mapo")) {
    settings.pass = Pass::kOptimize;
    settings.resultFileName = kOptimizeResultFileName;
  } else if (optionIs(line, slash, "mapp")) {
    settings.pass = Pass::kParse;
    settings.resultFileName = kParseResultFileName;
  } else {
    return settings;
  }
  settings.war3ver = war3ver;
  settings.debug = debug;
  if (shortenNames && settings.pass == Pass::kOptimize) {
    settings.shortenNames = true;
    settings.nameMapFile = kNameMapFileName;
  }

  // Positions 5 to 9 after the slash are not examined; the path starts at the tenth.
  const std::size_t pathStart = slash + 10;
  if (pathStart < line.size()) {
    std::string_view rest = line.substr(pathStart);
    rest = rest.substr(0, rest.find('"'));
    settings.mapPath.assign(rest);
  }
  if (settings.mapPath.size() > kLongestPath) settings.mapPathTooLong = true;
  const std::size_t lastSeparator = settings.mapPath.rfind(separator);
  if (lastSeparator != std::string::npos)
    settings.mapFolder = settings.mapPath.substr(0, lastSeparator + 1);
  return settings;
}

WorkingFolders deriveWorkingFolders(std::string_view currentDirectory, char separator) {
  WorkingFolders folders;
  folders.workingFolder.assign(currentDirectory);
  const std::string_view tail = kTranslatorFolderName.substr(kTranslatorFolderName.size() - 4);
  const bool isTranslatorFolder =
      currentDirectory.size() >= 4 && currentDirectory.substr(currentDirectory.size() - 4) == tail;
  if (!isTranslatorFolder) {
    if (folders.workingFolder.empty() || folders.workingFolder.back() != separator)
      folders.workingFolder += separator;
    folders.workingFolder += kTranslatorFolderName;
    folders.changeDirectory = true;
  }
  folders.libraryFolder = folders.workingFolder;
  folders.libraryFolder += separator;
  folders.libraryFolder += "lib";
  folders.libraryFolder += separator;
  folders.tooLong = folders.libraryFolder.size() > kLongestPath;
  return folders;
}

}  // namespace qf
