// Generates large valid map scripts for the benchmarks: a globals block and functions that
// call each other, with comments, indentation, strings and CR LF line ends as the editor
// writes them. About a third of the functions are unreachable.
#pragma once

#include <cstddef>
#include <string>

namespace qf {

std::string generateMapScript(std::size_t targetBytes, unsigned seed = 1);

}  // namespace qf
