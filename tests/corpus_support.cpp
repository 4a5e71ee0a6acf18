#include "corpus_support.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "optimizer/compaction.h"
#include "optimizer/unused_code.h"
#include "text/working_buffer.h"

namespace qf::corpus {

namespace fs = std::filesystem;

// Both steps work in place, as in the working buffer, but in a buffer just large enough for the
// script: one of the full size would make the sanitizer runs crawl.
Optimized optimize(const std::string& script) {
  std::vector<std::uint8_t> buffer(script.size() + 1 + kBlockSize, 0);
  std::copy(script.begin(), script.end(), buffer.begin());
  const std::uint32_t compactedLength = compactScript(buffer.data()).length;
  std::string compactedText(reinterpret_cast<const char*>(buffer.data()), compactedLength);
  const RemovalResult removal = removeUnusedCode(buffer.data(), compactedLength);
  if (!removal.layoutRecognised) return {compactedText, compactedText, false};
  return {std::string(reinterpret_cast<const char*>(buffer.data()), removal.length),
          std::move(compactedText), true};
}

std::vector<fs::path> mapScripts() {
  std::vector<fs::path> maps;
  const fs::path folder = fs::path(QF_CORPUS_DIR) / "jass" / "maps";
  if (!fs::is_directory(folder)) return maps;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".j") maps.push_back(entry.path());
  std::sort(maps.begin(), maps.end());
  return maps;
}

}  // namespace qf::corpus
