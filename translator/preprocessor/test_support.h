// Test helpers for phase 1, shared by the unit tests beside the code and the golden tests: an
// in-memory include reader and one call that runs the phase over a script given as a string and
// keeps either text 1 or the error. Header-only, so that it never enters the core library.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/status.h"
#include "parse/parse_pass.h"
#include "preprocessor/scanner.h"
#include "text/dump.h"
#include "text/working_buffer.h"

namespace qf::test_support {

// Files by path; every read is recorded, so tests can check the order of the places tried.
class FakeIncludeReader : public IncludeReader {
 public:
  void add(const std::string& path, std::string_view contents) {
    files_[path].assign(contents.begin(), contents.end());
  }
  // A folder, device or pipe at `path`.
  void addNotAFile(const std::string& path) { notFiles_.insert(path); }
  IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) override {
    attempts.push_back(path);
    if (notFiles_.count(path) != 0) return IncludeRead::kNotAFile;
    const auto file = files_.find(path);
    if (file == files_.end()) return IncludeRead::kNotFound;
    contents = file->second;
    return IncludeRead::kDone;
  }

  std::vector<std::string> attempts;  // every path asked for, in order

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::set<std::string> notFiles_;
};

class RecordingStatus : public StatusSink {
 public:
  void setStatus(const char* text, int progress) override {
    texts.push_back(text);
    progresses.push_back(progress);
  }
  std::vector<const char*> texts;
  std::vector<int> progresses;
};

struct PreprocessOptions {
  bool debug = false;
  IncludeReader* includes = nullptr;
  std::string libraryFolder = "lib/";
  std::string mapFolder = "map/";
  char separator = '/';
};

// One run of phase 1 and what it left.
struct PreprocessRun {
  WorkingBuffer buffer;
  RegionTable regions;
  RecordingStatus status;
  Position textStart = 0;
  Position textEnd = 0;  // the end of text 1, also as far as it got before an error
  bool failed = false;
  ErrorRecord error;  // when failed

  // Text 1's bytes.
  std::string text() const {
    return std::string(reinterpret_cast<const char*>(buffer.at(textStart)), textEnd - textStart);
  }
  std::string dump() const { return dumpWorkingText(buffer, textStart, textEnd); }
  // The bytes of the error's first span.
  std::string spanText() const {
    const ErrorEntry& entry = error.entries[0];
    return std::string(reinterpret_cast<const char*>(buffer.at(entry.start)),
                       entry.end - entry.start);
  }
  std::string regionText(std::uint32_t number) const {
    const Region& region = regions.at(number);
    return std::string(reinterpret_cast<const char*>(region.start),
                       static_cast<std::size_t>(region.end - region.start));
  }
};

inline std::unique_ptr<PreprocessRun> preprocess(std::string_view script,
                                                 const PreprocessOptions& options = {}) {
  auto run = std::make_unique<PreprocessRun>();
  if (!run->buffer.allocate(script.size())) return nullptr;
  if (!script.empty()) std::memcpy(run->buffer.data(), script.data(), script.size());
  ParseEnvironment environment;
  environment.includes = options.includes;
  environment.libraryFolder = options.libraryFolder;
  environment.mapFolder = options.mapFolder;
  environment.separator = options.separator;
  SourceMap sourceMap;  // every line noted, as for a report; it must change no output byte
  sourceMap.setRecordLines(true);
  environment.sourceMap = &sourceMap;
  const PreprocessorSettings settings{.debug = options.debug};
  const auto scriptSize = static_cast<std::uint32_t>(script.size());
  run->textStart = scriptSize + kTextGap;
  try {
    const Text1 text = runPreprocessor(run->buffer, 0, scriptSize, settings, environment,
                                       run->status, run->regions);
    run->textStart = text.start;
    run->textEnd = text.end;
  } catch (const CriticalError& error) {
    run->failed = true;
    run->error = error.record();
    run->textEnd = workingTextEnd(run->buffer, run->textStart);
  }
  return run;
}

}  // namespace qf::test_support
