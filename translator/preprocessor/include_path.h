// Where an included file is looked for: the library folder, the map folder, then the name as
// written (relative to the working folder, or absolute). Each path must fit the 511 characters
// of the original path buffers; a longer one is refused instead of being cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/parse_environment.h"

namespace qf::preprocessor {

inline constexpr int kIncludePlaceCount = 3;

struct IncludeCandidates {
  std::string paths[kIncludePlaceCount];  // in the order they are tried
  int count = 0;                          // places with a path; an empty folder is skipped
  bool tooLong = false;                   // some path would exceed 511 characters
};

// `folder` (ending in the separator, or empty) followed by `name`. A backslash in the name is a
// folder separator, so where the platform's separator is '/', backslashes become '/'.
std::string joinIncludePath(std::string_view folder, std::string_view name, char separator);

// The paths to try for `name`, as the include line wrote it.
IncludeCandidates includeCandidates(const ParseEnvironment& environment, std::string_view name);

}  // namespace qf::preprocessor
