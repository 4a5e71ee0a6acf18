/*
 * Turns golden `.in` files into cases and checks what the cases produce. `checkGoldenFile` reads a
 * `.in` file and `parseCases` splits it into `GoldenCase` records, building each script or
 * included-file section with `sectionBytes`. Each case then goes through the caller's `runCase`,
 * and the joined outputs go to `checkExpectation`, which compares them with the `.expect` file or
 * rewrites it under QF_REGENERATE. The file also reads whole files, lists the corpus scripts and
 * rewrites line ends as CR LF.
 */
#include "golden_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "defines/predefined.h"

namespace qf::golden {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDirective = "@@@ ";

// One section's lines joined with the case's line end, escapes replaced.
std::string sectionBytes(const std::vector<std::string>& lines, const GoldenCase& goldenCase,
                         bool unterminated) {
  std::string bytes;
  // Every line gets the case's line end except the last one of an unterminated section. With
  // "\r\n", lines {"a","b"} give "a\r\nb\r\n", or "a\r\nb" when unterminated.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bytes += lines[i];
    if (i + 1 < lines.size() || !unterminated) bytes += goldenCase.lineEnd;
  }
  if (!goldenCase.escapes) return bytes;
  std::string decoded;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // An escape is exactly seven bytes: "{{x41}}" becomes the single byte 0x41. `i += 6` plus the
    // loop's step skips all seven.
    if (bytes.compare(i, 3, "{{x") == 0 && i + 7 <= bytes.size() &&
        bytes.compare(i + 5, 2, "}}") == 0) {
      decoded += static_cast<char>(std::stoi(bytes.substr(i + 3, 2), nullptr, 16));
      i += 6;
    } else {
      decoded += bytes[i];
    }
  }
  return decoded;
}

}  // namespace

std::string parseCases(const std::string& text, const std::string& fileName,
                       std::vector<GoldenCase>& cases) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline splits at LF and drops it, and a last line without LF still counts.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  // A single `@@@ case` line anywhere makes the file multi-case. Otherwise the whole file is one
  // case named after the file, and its lines start out in the script.
  const bool named = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.compare(0, kDirective.size() + 4, std::string(kDirective) + "case") == 0;
  });

  std::vector<std::string> sectionLines;
  std::string* section = nullptr;
  bool unterminated = false;
  // Bytes are built only when the section closes, with the current case's options. So `line-ends`
  // or `escapes` given after a section opened still apply to it.
  auto closeSection = [&] {
    if (section) *section = sectionBytes(sectionLines, cases.back(), unterminated);
    sectionLines.clear();
    section = nullptr;
  };
  if (!named) {
    cases.push_back(GoldenCase{});
    cases.back().name = fileName;
    section = &cases.back().script;
  }
  for (const std::string& line : lines) {
    // Plain lines are kept only while a section is open. In a named file, lines before the first
    // `@@@ case` are dropped as a comment.
    if (line.compare(0, kDirective.size(), kDirective) != 0) {
      if (section) sectionLines.push_back(line);
      continue;
    }
    std::istringstream words(line.substr(kDirective.size()));
    std::string word;
    words >> word;
    if (word == "case") {
      // The open section is closed before `push_back`, since growing `cases` may move the string
      // that `section` points into.
      closeSection();
      cases.push_back(GoldenCase{});
      words >> cases.back().name;
      section = &cases.back().script;
      unterminated = false;
      continue;
    }
    // This can happen only in a named file, because an unnamed one already holds its single case.
    if (cases.empty()) return "directive before the first case: " + line;
    GoldenCase& current = cases.back();
    if (word == "debug") {
      current.debug = true;
    } else if (word == "escapes") {
      current.escapes = true;
    } else if (word == "war3ver") {
      words >> current.war3ver;
      if (current.war3ver != "00" && current.war3ver != "23" && current.war3ver != "24" &&
          current.war3ver != "none") {
        return "unknown war3ver: " + line;
      }
    } else if (word == "random") {
      std::string bits;
      words >> bits;
      // The first character is bit 0, so "101" gives randomBits 5 and randomLength 3.
      current.randomBits = 0;
      current.randomLength = static_cast<int>(bits.size());
      for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') current.randomBits |= 1u << i;
      }
      if (bits.empty() || bits.size() > 32) return "random takes 1 to 32 bits: " + line;
    } else if (word == "line-ends") {
      words >> word;
      if (word == "crlf") {
        current.lineEnd = "\r\n";
      } else if (word == "lf") {
        current.lineEnd = "\n";
      } else if (word == "cr") {
        current.lineEnd = "\r";
      } else {
        return "unknown line ends: " + line;
      }
    } else if (word == "script" || word == "file") {
      closeSection();
      if (word == "script") {
        section = &current.script;
      } else {
        std::string place, name;
        words >> place >> name;
        if (place == "lib" || place == "map") {
          name = place + "/" + name;
        } else if (place != "cwd") {
          return "unknown place: " + line;
        }
        // The pointer is taken after the push, so it refers to the new file's bytes.
        current.files.push_back(IncludedFile{name, {}});
        section = &current.files.back().bytes;
      }
      std::string flag;
      words >> flag;
      // The word after `script` or the file's name decides whether the section's last line ends
      // without a line end.
      unterminated = flag == "unterminated";
    } else {
      return "unknown directive: " + line;
    }
  }
  // Flushes the last open section, if there is one.
  closeSection();
  return {};
}

std::string readWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

std::vector<std::string> corpusScripts() {
  std::vector<std::string> paths;
  const fs::path corpus = QF_CORPUS_DIR;
  if (!fs::is_directory(corpus)) return paths;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const fs::path extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".j" || extension == ".ai")) {
      // Generic relative paths use forward slashes, so names are the same on every platform.
      paths.push_back(fs::relative(entry.path(), corpus).generic_string());
    }
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string withCrLfLineEnds(const std::string& script) {
  std::string twin;
  twin.reserve(script.size() + script.size() / 16);
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char byte = script[i];
    if (byte == '\r' || byte == '\n') {
      twin += "\r\n";
      // A CR LF pair is one break. A lone CR or lone LF each become CR LF, so "a\rb\nc\r\n" gives
      // "a\r\nb\r\nc\r\n".
      if (byte == '\r' && i + 1 < script.size() && script[i + 1] == '\n') ++i;
    } else {
      twin += byte;
    }
  }
  return twin;
}

std::string relative(Position position, Position textStart) {
  // The difference is signed, and to_string supplies the minus sign. Position 12 from 8 gives
  // "+4", and 5 from 8 gives "-3".
  const long long offset = static_cast<long long>(position) - static_cast<long long>(textStart);
  return (offset < 0 ? "" : "+") + std::to_string(offset);
}

const char* war3verValue(const std::string& setting) {
  if (setting == "23") return kWar3Ver23;
  if (setting == "24") return kWar3Ver24;
  if (setting == "none") return nullptr;
  // "00" and any other setting give the default value.
  return kWar3VerDefault;
}

void checkExpectation(const fs::path& expectPath, const std::string& actual,
                      const std::string& label) {
  const char* const regenerate = std::getenv("QF_REGENERATE");
  const bool exists = fs::exists(expectPath);
  // Writes only when QF_REGENERATE is set and not empty, and the file is missing or differs. It
  // returns without checking anything.
  if (regenerate && *regenerate && (!exists || readWholeFile(expectPath) != actual)) {
    std::ofstream(expectPath, std::ios::binary) << actual;
    std::cerr << "regenerated " << expectPath << "\n";
    return;
  }
  ASSERT_TRUE(exists) << expectPath << " is missing; run with QF_REGENERATE=1 to write it";
  EXPECT_EQ(readWholeFile(expectPath), actual) << "golden case " << label;
}

void checkGoldenFile(const fs::path& inPath, const std::string& label,
                     const std::function<std::string(const GoldenCase&)>& runCase) {
  std::vector<GoldenCase> cases;
  const std::string problem = parseCases(readWholeFile(inPath), inPath.stem().string(), cases);
  ASSERT_EQ(problem, "") << inPath;
  std::string actual;
  for (const GoldenCase& goldenCase : cases) {
    // The case header appears only when the file holds more than one case, so a single-case
    // expectation is just the output.
    if (cases.size() > 1) actual += "=== case " + goldenCase.name + "\n";
    actual += runCase(goldenCase);
  }
  fs::path expectPath = inPath;
  expectPath.replace_extension(".expect");
  checkExpectation(expectPath, actual, label);
}

}  // namespace qf::golden
