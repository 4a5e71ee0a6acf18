// Test helpers for phase 1, shared by the unit tests beside the code and the golden tests: one
// call that runs the phase over a script given as a string and keeps either text 1 or the error.
// Header-only, so that it never enters the core library.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/test_fakes.h"
#include "parse/parse_pass.h"
#include "preprocessor/scanner.h"
#include "text/dump.h"
#include "text/test_support.h"
#include "text/working_buffer.h"

namespace qf::test_support {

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
