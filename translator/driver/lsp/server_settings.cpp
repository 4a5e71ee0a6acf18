/*
 * Turns JSON options into ServerSettings and converts paths between workspace-relative and
 * absolute form. readSettingsFile reads the settings file at the workspace root and hands its
 * object to applySettings. applySettings overwrites only entries that are present and non-null, so
 * applying the client's options first and the file second lets the file's entries win. Each
 * rejected entry, or a file that is no object, adds one message to problems and leaves those
 * settings as they were.
 */
#include "driver/lsp/server_settings.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "defines/predefined.h"

namespace qf::lsp {
namespace {

// A missing or null key leaves `into` untouched; a value of another JSON kind is reported and
// never coerced.
void takeString(const nlohmann::json& options, const char* key, std::string& into,
                std::vector<std::string>& problems) {
  const auto entry = options.find(key);
  if (entry == options.end() || entry->is_null()) return;
  if (entry->is_string()) {
    into = entry->get<std::string>();
  } else {
    problems.push_back(std::string("setting \"") + key + "\" is no string");
  }
}

}  // namespace

void applySettings(const nlohmann::json& options, ServerSettings& settings,
                   std::vector<std::string>& problems) {
  // A null options value means nothing was sent and stays silent; any other non-object is one
  // problem.
  if (!options.is_object()) {
    if (!options.is_null()) problems.push_back("settings are no JSON object");
    return;
  }
  takeString(options, "lib", settings.lib, problems);
  takeString(options, "pjass", settings.pjass, problems);
  takeString(options, "sdk", settings.sdk, problems);
  const auto debug = options.find("debug");
  if (debug != options.end() && !debug->is_null()) {
    if (debug->is_boolean()) {
      settings.debug = debug->get<bool>();
    } else {
      problems.push_back("setting \"debug\" is no true or false");
    }
  }
  const auto war3ver = options.find("war3ver");
  // An integer 24 becomes "24" and matches; a float or any other kind becomes "?" and falls to the
  // problem branch.
  if (war3ver != options.end() && !war3ver->is_null()) {
    // The tool's --war3ver values; a number is taken as its digits.
    const std::string value = war3ver->is_string() ? war3ver->get<std::string>()
                              : war3ver->is_number_integer()
                                  ? std::to_string(war3ver->get<long long>())
                                  : std::string("?");
    if (value == "23") {
      settings.war3ver = kWar3Ver23;
    } else if (value == "24") {
      settings.war3ver = kWar3Ver24;
    } else if (value == "none") {
      settings.war3ver = nullptr;
    } else {
      problems.push_back("setting \"war3ver\" takes \"23\", \"24\" or \"none\"");
      return;
    }
    // Set only after a recognized value, so "none" (a null war3ver) is told apart from a war3ver
    // never given.
    settings.war3verSet = true;
  }
}

void readSettingsFile(ServerSettings& settings, std::vector<std::string>& problems) {
  if (settings.root.empty()) return;
  const std::string path = settings.root + "/" + kSettingsFileName;
  std::error_code error;
  // The error_code overload keeps a missing or unreadable root from throwing; no file means no
  // problem.
  if (!std::filesystem::is_regular_file(path, error)) return;
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  // Parsing without exceptions yields a discarded value on malformed text, which is checked next.
  const nlohmann::json options = nlohmann::json::parse(contents.str(), nullptr, false);
  if (options.is_discarded() || !options.is_object()) {
    problems.push_back(path + " is no JSON object; its settings are not used");
    return;
  }
  applySettings(options, settings, problems);
}

std::string absoluteIn(const std::string& root, const std::string& path) {
  std::filesystem::path full(path);
  // Root "/w" and "../lib" give "/w/../lib", normalized to "/lib"; an empty root joins to "."
  // instead.
  if (full.is_relative()) full = std::filesystem::path(root.empty() ? "." : root) / full;
  return full.lexically_normal().string();
}

std::string libraryFolderOf(const ServerSettings& settings) {
  std::string folder = absoluteIn(settings.root, settings.lib.empty() ? "lib" : settings.lib);
  // With an empty lib and root "/w" this gives "/w/lib/", so a file name can be appended directly.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string shownPathIn(const std::string& root, const std::string& path) {
  // The byte after root must be '/' unless root already ends in one: root "/w" turns "/w/src/a.j"
  // into "src/a.j" but leaves "/wx/a.j" whole.
  if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      (root.back() == '/' || path[root.size()] == '/')) {
    return path.substr(root.size() + (root.back() == '/' ? 0 : 1));
  }
  return path;
}

}  // namespace qf::lsp
