// The golden cases' input format and the helpers both phase drivers share: reading files, the
// corpus scripts, line-end twins, positions relative to a text.
//
// A NAME.in file (tests/golden/README.md) holds one case, or several after `@@@ case NAME`
// lines, each a script section and optional included files, with options as `@@@` lines:
// `debug`, `escapes` ({{xHH}} stands for a byte), `line-ends crlf|lf|cr`, `war3ver
// 00|23|24|none`, `random BITS` (the bits WEATHER_ON_MARS gives, first one first), `script`
// and `file lib|map|cwd NAME [unterminated]`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "text/working_buffer.h"

namespace qf::golden {

struct IncludedFile {
  std::string path;  // as the fake reader finds it: "lib/NAME", "map/NAME" or NAME
  std::string bytes;
};

struct GoldenCase {
  std::string name;
  bool debug = false;
  std::string war3ver = "00";    // 00, 23, 24 or none
  std::uint32_t randomBits = 0;  // WEATHER_ON_MARS's bits, lowest first
  int randomLength = 1;
  std::string lineEnd = "\r\n";  // written for each line end of the sections
  bool escapes = false;          // {{xHH}} stands for a byte
  std::string script;
  std::vector<IncludedFile> files;
};

// Splits a .in file into its cases. Returns an empty string or the first format error. A file
// without "@@@ case" lines is one case named after the file; otherwise anything before the
// first "@@@ case" line is a comment.
std::string parseCases(const std::string& text, const std::string& fileName,
                       std::vector<GoldenCase>& cases);

std::string readWholeFile(const std::filesystem::path& path);

// The .j and .ai scripts under QF_CORPUS_DIR, relative to it, sorted.
std::vector<std::string> corpusScripts();

// Every line break (CR LF, lone CR, lone LF) as CR LF, as the map editor writes them.
std::string withCrLfLineEnds(const std::string& script);

// The value of WAR3VER for a case's `@@@ war3ver` setting (null for `none`).
const char* war3verValue(const std::string& setting);

// A position as "+N" (or "-N") from the start of a text.
std::string relative(Position position, Position textStart);

// Runs every case of the file `inPath` through `runCase` and checks the joined outputs (each
// after `=== case NAME` when the file holds several) against the .expect file beside it. With
// QF_REGENERATE set, an expectation that differs or is missing is written instead. Reports
// through GoogleTest; `label` names the file in a failure.
void checkGoldenFile(const std::filesystem::path& inPath, const std::string& label,
                     const std::function<std::string(const GoldenCase&)>& runCase);

// Compares `actual` with the file at `expectPath`, or rewrites it under QF_REGENERATE.
void checkExpectation(const std::filesystem::path& expectPath, const std::string& actual,
                      const std::string& label);

}  // namespace qf::golden
