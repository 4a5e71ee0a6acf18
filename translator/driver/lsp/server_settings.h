// What the language server takes from the editor and the workspace: the native tool's options
// (library folder, WAR3VER, debug) and where the JASS checker and the game's SDK files are.
//
// They come from the client's initializationOptions, then from the settings file at the
// workspace root, whose entries win: the file belongs to the project and travels with it.
//
//   {"lib": "DIR", "war3ver": "24", "debug": false, "pjass": "PATH", "sdk": "DIR"}
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qf::lsp {

inline constexpr char kSettingsFileName[] = ".quillforge.json";

struct ServerSettings {
  std::string root;  // the workspace folder; relative settings are read from here
  std::string lib;   // the library folder; empty: ROOT/lib, as the tool's working folder
  const char* war3ver = nullptr;  // WAR3VER's value; see war3verSet
  bool war3verSet = false;        // false: the tool's default (no /v option)
  bool debug = false;
  std::string pjass;  // the JASS checker; empty: looked up on PATH
  std::string sdk;    // the folder holding common.j and Blizzard.j
};

// Takes the entries of `options` that it knows into `settings`; an entry of the wrong kind is
// named in `problems` and left as it was.
void applySettings(const nlohmann::json& options, ServerSettings& settings,
                   std::vector<std::string>& problems);

// Reads ROOT/.quillforge.json when there is one; a file that is no JSON object is a problem.
void readSettingsFile(ServerSettings& settings, std::vector<std::string>& problems);

// The library folder the parse pass appends included names to, with its trailing '/'.
std::string libraryFolderOf(const ServerSettings& settings);

// A path made absolute against the workspace folder, in lexically normal form.
std::string absoluteIn(const std::string& root, const std::string& path);

// A path as a message names it: from the workspace folder when it lies inside.
std::string shownPathIn(const std::string& root, const std::string& path);

}  // namespace qf::lsp
