// Every real map script of the corpus through name shortening, proved by its name map: the
// shortened text, read word by word outside string literals with each word turned back by the
// map (inside a function, its own `local` lines first), is the unshortened result byte for
// byte. Prints the sizes, for the table in docs/optimizer.md.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corpus_support.h"
#include "golden_cases.h"
#include "optimizer/compaction.h"
#include "optimizer/name_shortening.h"
#include "text/char_class.h"

namespace qf {
namespace {

namespace fs = std::filesystem;

// Runs each optimized corpus map script through name shortening and checks that the name map it
// writes undoes it. shorten works on a zero-padded copy of the text and collects the map.
// readRenames parses the map into one table for functions and globals and one table of locals per
// function. turnBack rewrites the shortened text word by word through those tables, and the test
// requires the result to equal the optimized text byte for byte, printing each map's sizes and the
// total.
struct Shortened {
  std::string text;
  std::string nameMap;
  bool layoutRecognised;
};

Shortened shorten(const std::string& optimized) {
  // Shortening works in place, so the text is copied into a buffer with room past its end: one
  // zero byte and kBlockSize more, all zero.
  std::vector<std::uint8_t> buffer(optimized.size() + 1 + kBlockSize, 0);
  std::copy(optimized.begin(), optimized.end(), buffer.begin());
  Shortened result;
  const ShorteningOptions options{kEveryGamePatch, &result.nameMap};
  const ShorteningResult shortening =
      shortenNames(buffer.data(), static_cast<std::uint32_t>(optimized.size()), options);
  result.layoutRecognised = shortening.layoutRecognised;
  // Where the layout is recognised, only the first shortening.length bytes are the result;
  // otherwise the text keeps the optimized length.
  result.text.assign(reinterpret_cast<const char*>(buffer.data()),
                     shortening.layoutRecognised ? shortening.length : optimized.size());
  return result;
}

bool isWordByte(char byte) { return isIdentifierChar(static_cast<std::uint8_t>(byte)); }

// The name map read back: function and global lines for the whole text, local lines per
// function (by the function's new name).
struct Renames {
  std::unordered_map<std::string, std::string> global;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> local;
};

Renames readRenames(const std::string& map) {
  Renames renames;
  std::istringstream lines(map);
  std::string kind, newName, oldName, function;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // Each map line reads as a kind, the new name and the old name; a local line adds the new name
    // of its function, which is the key turnBack looks up.
    fields >> kind >> newName >> oldName;
    if (kind == "local") {
      fields >> function;
      // A new name given twice within one function, or twice among functions and globals, fails
      // the test, since turning it back would be ambiguous.
      EXPECT_TRUE(renames.local[function].emplace(newName, oldName).second) << line;
    } else if (kind == "function" || kind == "global") {
      EXPECT_TRUE(renames.global.emplace(newName, oldName).second) << line;
    } else {
      // Any other kind must be kept, which adds no rename.
      EXPECT_EQ(kind, "kept") << line;
    }
  }
  return renames;
}

// The shortened text with every word turned back; a line `function NAME ...` (or
// `constant function`) opens NAME's locals up to its `endfunction` line.
std::string turnBack(const std::string& text, const Renames& renames) {
  // Outside a function, and in a function without local lines, words are looked up only among the
  // globals.
  static const std::unordered_map<std::string, std::string> kNoLocals;
  const std::unordered_map<std::string, std::string>* locals = &kNoLocals;
  std::string out;
  out.reserve(text.size() * 2);
  bool lineStart = true;
  for (std::size_t at = 0; at < text.size();) {
    if (lineStart) {
      const std::string_view rest(text.data() + at, text.size() - at);
      std::string_view header = rest;
      if (header.rfind("constant ", 0) == 0) header.remove_prefix(9);
      // In "function a takes nothing" the name is a, up to the next blank; it selects a's locals
      // until an endfunction line.
      if (header.rfind("function ", 0) == 0) {
        header.remove_prefix(9);
        const std::string name(header.substr(0, header.find(' ')));
        const auto found = renames.local.find(name);
        locals = found == renames.local.end() ? &kNoLocals : &found->second;
      } else if (rest.rfind("endfunction", 0) == 0) {
        locals = &kNoLocals;
      }
    }
    // A header is tested only at the first byte of a line; lineStart is set again only by a
    // newline byte, so a word or string in mid-line never opens a function.
    lineStart = false;
    const char byte = text[at];
    if (byte == '"') {
      const std::size_t start = at++;
      while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      at = std::min(at + 1, text.size());
      out.append(text, start, at - start);
    } else if (isWordByte(byte)) {
      std::size_t end = at;
      while (end < text.size() && isWordByte(text[end])) ++end;
      const std::string word = text.substr(at, end - at);
      // A local rename wins over a global one with the same short name; a word in neither map is
      // taken as its old name already.
      if (const auto local = locals->find(word); local != locals->end()) {
        out += local->second;
      } else if (const auto global = renames.global.find(word); global != renames.global.end()) {
        out += global->second;
      } else {
        out += word;
      }
      at = end;
    } else {
      lineStart = byte == '\n';
      out += byte;
      ++at;
    }
  }
  return out;
}

TEST(CorpusShortening, EveryMapScriptTurnsBackIntoItsOptimizedTextByItsNameMap) {
  const std::vector<fs::path> maps = corpus::mapScripts();
  ASSERT_GT(maps.size(), 20u);
  std::size_t optimizedTotal = 0, shortenedTotal = 0;
  std::printf("%-34s %10s %10s %8s\n", "map", "optimized", "shortened", "smaller");
  for (const fs::path& path : maps) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const corpus::Optimized optimized = corpus::optimize(golden::readWholeFile(path));
    ASSERT_TRUE(optimized.layoutRecognised);
    const Shortened shortened = shorten(optimized.text);
    ASSERT_TRUE(shortened.layoutRecognised);
    EXPECT_LE(shortened.text.size(), optimized.text.size());
    const Renames renames = readRenames(shortened.nameMap);
    EXPECT_FALSE(renames.global.empty());
    const std::string back = turnBack(shortened.text, renames);
    if (back != optimized.text) {
      std::size_t at = 0;
      while (at < back.size() && at < optimized.text.size() && back[at] == optimized.text[at]) ++at;
      const std::size_t from = at < 80 ? 0 : at - 80;
      ADD_FAILURE() << "turned back differs at byte " << at << ":\n"
                    << back.substr(from, 160) << "\n--- expected:\n"
                    << optimized.text.substr(from, 160);
    }
    optimizedTotal += optimized.text.size();
    shortenedTotal += shortened.text.size();
    // The last column is the saving in percent: 1000 optimized bytes shortened to 600 print as
    // 40.0%.
    std::printf("%-34s %10zu %10zu %7.1f%%\n", name.c_str(), optimized.text.size(),
                shortened.text.size(),
                100.0 * (1.0 - static_cast<double>(shortened.text.size()) /
                                   static_cast<double>(optimized.text.size())));
  }
  std::printf(
      "%-34s %10zu %10zu %7.1f%%\n", "all", optimizedTotal, shortenedTotal,
      100.0 * (1.0 - static_cast<double>(shortenedTotal) / static_cast<double>(optimizedTotal)));
}

}  // namespace
}  // namespace qf
