// The longest path the translator accepts, shared by the driver (the map path, the library
// folder) and the preprocessor (the paths an include line is looked for at).
#pragma once

#include <cstddef>

namespace qf {

// The map path, the map folder and the library folder each had a 512-byte buffer; a path that
// does not fit in 511 characters is refused instead of being cut.
inline constexpr std::size_t kLongestPath = 511;

}  // namespace qf
