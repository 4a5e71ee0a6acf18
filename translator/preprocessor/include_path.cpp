/*
 * Builds the paths an include name is looked for under: the library folder, the map folder, then
 * the name alone, with backslashes turned into the platform separator. An empty folder is skipped,
 * and a path longer than kLongestPath sets tooLong instead of being cut.
 */
#include "preprocessor/include_path.h"

#include "core/path_limits.h"

namespace qf::preprocessor {

std::string joinIncludePath(std::string_view folder, std::string_view name, char separator) {
  std::string path;
  path.reserve(folder.size() + name.size());
  path.append(folder);
  for (const char byte : name) path.push_back(byte == '\\' && separator == '/' ? '/' : byte);
  return path;
}

IncludeCandidates includeCandidates(const ParseEnvironment& environment, std::string_view name) {
  IncludeCandidates candidates;
  const std::string_view folders[kIncludePlaceCount] = {
      environment.libraryFolder, environment.mapFolder, {}};
  for (int place = 0; place < kIncludePlaceCount; ++place) {
    // An empty library or map folder would only repeat the name as written.
    if (place < kIncludePlaceCount - 1 && folders[place].empty()) continue;
    // This is checked before joining, so a place that is too long adds no path, while later places
    // still add theirs.
    if (folders[place].size() + name.size() > kLongestPath) {
      candidates.tooLong = true;
      continue;
    }
    candidates.paths[candidates.count++] =
        joinIncludePath(folders[place], name, environment.separator);
  }
  return candidates;
}

}  // namespace qf::preprocessor
