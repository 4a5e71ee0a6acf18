// Every real map script of the corpus through the optimizer, as it is and with every line
// break turned into CR LF as the map editor writes it. The result must keep the map-script
// layout, keep main and config and every function reachable from them, and never grow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corpus_support.h"
#include "golden_cases.h"
#include "text/char_class.h"

namespace qf {
namespace {

namespace fs = std::filesystem;
using corpus::optimize;
using corpus::Optimized;
using golden::readWholeFile;
using golden::withCrLfLineEnds;

std::vector<std::string_view> lines(const std::string& text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.emplace_back(text.data() + start, end - start);
    start = end + 1;
  }
  return out;
}

std::string_view functionName(std::string_view header) {
  if (header.rfind("constant ", 0) == 0) header.remove_prefix(9);
  header.remove_prefix(9);
  return header.substr(0, header.find(' '));
}

// Checks the map-script layout of a result, and that main is kept.
void checkResult(const std::string& name, const std::string& result, std::size_t inputSize) {
  EXPECT_LE(result.size(), inputSize) << name;
  const std::vector<std::string_view> all = lines(result);
  std::size_t at = 0;
  while (at < all.size() && all[at].rfind("native ", 0) == 0) ++at;
  ASSERT_LT(at, all.size()) << name;
  ASSERT_EQ(all[at], "globals") << name;
  while (at < all.size() && all[at] != "endglobals") ++at;
  ASSERT_LT(at, all.size()) << name << ": no endglobals";
  std::set<std::string_view> defined;
  for (++at; at < all.size(); ++at) {
    const std::string_view line = all[at];
    if (line.rfind("native ", 0) == 0 || line.rfind("constant native ", 0) == 0) continue;
    ASSERT_TRUE(line.rfind("function ", 0) == 0 || line.rfind("constant function ", 0) == 0)
        << name << ": line " << at << ": " << line;
    defined.insert(functionName(line));
    while (at < all.size() && all[at] != "endfunction") ++at;
    ASSERT_LT(at, all.size()) << name << ": unterminated function";
  }
  EXPECT_TRUE(defined.count("main")) << name;
}

// Names of all functions defined in a compacted or plain script.
std::unordered_set<std::string> definedFunctions(const std::string& text) {
  std::unordered_set<std::string> names;
  const std::string normalised = withCrLfLineEnds(text);
  for (std::string_view line : lines(normalised)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r' ||
                             line.front() == '\n'))
      line.remove_prefix(1);
    if (line.rfind("function ", 0) == 0 || line.rfind("constant function ", 0) == 0) {
      std::string_view rest = line.substr(line.find("function ") + 9);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      std::size_t end = 0;
      while (end < rest.size() && isIdentifierChar(static_cast<std::uint8_t>(rest[end]))) ++end;
      names.insert(std::string(rest.substr(0, end)));
    }
  }
  return names;
}

TEST(CorpusOptimizer, EveryMapScriptKeepsItsLayoutAndWhatItCallsWhateverItsLineEnds) {
  const std::vector<fs::path> maps = corpus::mapScripts();
  ASSERT_GT(maps.size(), 20u);
  for (const fs::path& path : maps) {
    const std::string name = path.filename().string();
    const std::string original = readWholeFile(path);
    std::string firstResult;
    for (const bool crLf : {false, true}) {
      SCOPED_TRACE(name + (crLf ? " (CR LF)" : " (as it is)"));
      const std::string script = crLf ? withCrLfLineEnds(original) : original;
      const Optimized optimized = optimize(script);
      // Line ends do not change the result; compared with line breaks alike, since those
      // inside string literals are copied as they are.
      if (crLf) {
        EXPECT_EQ(withCrLfLineEnds(optimized.text), firstResult);
      } else {
        firstResult = withCrLfLineEnds(optimized.text);
      }
      EXPECT_TRUE(optimized.layoutRecognised);
      ASSERT_NO_FATAL_FAILURE(checkResult(name, optimized.text, script.size()));

      // Every word in a kept body that names a function of the original script is kept.
      const std::unordered_set<std::string> before = definedFunctions(original);
      const std::unordered_set<std::string> after = definedFunctions(optimized.text);
      if (before.count("config")) {
        EXPECT_TRUE(after.count("config"));
      }
      std::size_t bodyStart = optimized.text.find("\nendglobals\n");
      ASSERT_NE(bodyStart, std::string::npos);
      const std::string& text = optimized.text;
      bool inString = false;
      std::string word;
      for (std::size_t at = bodyStart; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
          if (c == '\\') {
            ++at;
          } else if (c == '"') {
            inString = false;
          }
          continue;
        }
        if (c == '"') {
          inString = true;
          continue;
        }
        if (!isIdentifierChar(static_cast<std::uint8_t>(c))) continue;
        std::size_t end = at;
        while (end < text.size() && isIdentifierChar(static_cast<std::uint8_t>(text[end]))) ++end;
        word.assign(text, at, end - at);
        if (before.count(word)) {
          EXPECT_TRUE(after.count(word)) << "lost function " << word;
        }
        at = end - 1;
      }
    }
  }
}

}  // namespace
}  // namespace qf
