// What the corpus checks share: the map scripts of the corpus, and the optimizer's two steps
// over a script held in a string.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qf::corpus {

struct Optimized {
  std::string text;       // the result of both steps
  std::string compacted;  // the result of compaction alone
  bool layoutRecognised;  // false: removal left the compacted text alone, and `text` is that
};

// Compaction and unused code removal over `script`, which must hold no NUL byte.
Optimized optimize(const std::string& script);

// The map scripts under QF_CORPUS_DIR/jass/maps, sorted.
std::vector<std::filesystem::path> mapScripts();

}  // namespace qf::corpus
