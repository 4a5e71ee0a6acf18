// The game's names carried as data against the SDK files of the corpus they were generated from:
// per patch, exactly the names that common.j and Blizzard.j declare.
#include "optimizer/game_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qf {
namespace {

namespace fs = std::filesystem;

bool isWordChar(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

// The words of a line, comments cut off.
std::vector<std::string> wordsOf(std::string line) {
  line = line.substr(0, line.find("//"));
  std::vector<std::string> words;
  std::string word;
  for (const char byte : line + ' ') {
    if (isWordChar(byte)) {
      word += byte;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Types, natives, globals and functions that a file declares.
void addDeclaredNames(const fs::path& file, std::set<std::string>& names) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  std::string text = contents.str();
  for (char& byte : text)
    if (byte == '\r') byte = '\n';
  std::istringstream lines(text);
  std::string line;
  bool inGlobals = false;
  while (std::getline(lines, line)) {
    std::vector<std::string> words = wordsOf(line);
    if (words.empty()) continue;
    if (words[0] == "globals" || words[0] == "endglobals") {
      inGlobals = words[0] == "globals";
      continue;
    }
    if (words[0] == "constant") words.erase(words.begin());
    if (words.size() < 2) continue;
    if (inGlobals) {
      names.insert(words[1] == "array" && words.size() > 2 ? words[2] : words[1]);
    } else if (words[0] == "type" || words[0] == "native" || words[0] == "function") {
      names.insert(words[1]);
    }
  }
}

TEST(GameNames, AreSortedOnceEachAndShort) {
  ASSERT_GT(kGameNameCount, 4000u);
  for (std::size_t index = 1; index < kGameNameCount; ++index)
    ASSERT_LT(kGameNames[index - 1].name, kGameNames[index].name) << index;
  // Name shortening hashes them from a copy of 120 bytes.
  for (std::size_t index = 0; index < kGameNameCount; ++index)
    EXPECT_LE(kGameNames[index].name.size(), 120u) << kGameNames[index].name;
}

TEST(GameNames, AreWhatTheSdkFilesOfEachPatchDeclare) {
  const struct {
    const char* folder;
    GamePatches patch;
  } patches[] = {{"1.26", kGamePatch126},
                 {"1.32", kGamePatch132},
                 {"1.33", kGamePatch133},
                 {"2.0.2", kGamePatch202}};
  for (const auto& patch : patches) {
    SCOPED_TRACE(patch.folder);
    const fs::path sdk = fs::path(QF_CORPUS_DIR) / "jass" / "sdk" / patch.folder;
    std::set<std::string> declared;
    addDeclaredNames(sdk / "common.j", declared);
    addDeclaredNames(sdk / "Blizzard.j", declared);
    ASSERT_GT(declared.size(), 3000u);
    std::set<std::string> carried;
    for (std::size_t index = 0; index < kGameNameCount; ++index)
      if (kGameNames[index].patches & patch.patch) carried.emplace(kGameNames[index].name);
    for (const std::string& name : declared) EXPECT_TRUE(carried.count(name)) << "missing " << name;
    for (const std::string& name : carried) EXPECT_TRUE(declared.count(name)) << "extra " << name;
    for (const std::string& name : declared) EXPECT_TRUE(isGameName(name, patch.patch)) << name;
  }
}

TEST(GameNames, AreLookedUpPerPatch) {
  // Hashtables came with 1.24; the Blz natives with the Reforged-era patches.
  EXPECT_TRUE(isGameName("InitHashtable", kGamePatch126));
  EXPECT_FALSE(isGameName("BlzSetUnitName", kGamePatch126));
  EXPECT_TRUE(isGameName("BlzSetUnitName", kGamePatch132 | kGamePatch126));
  EXPECT_TRUE(isGameName("bj_PI", kEveryGamePatch));
  EXPECT_TRUE(isGameName("unit", kGamePatch126));
  EXPECT_FALSE(isGameName("integer", kEveryGamePatch));  // a keyword, not declared by the files
  EXPECT_FALSE(isGameName("Init", kEveryGamePatch));
  EXPECT_FALSE(isGameName("", kEveryGamePatch));
}

}  // namespace
}  // namespace qf
