// Test helpers for phases 2 and 3, shared by the unit tests beside the code, the golden tests and
// the corpus test: a fixed clock and random bit, and one call that runs phases 1 to 3 over a
// script given as a string and keeps the texts, the define table or the error. Header-only, so
// that it never enters the core library.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/parse_pass.h"
#include "defines/define_phase.h"
#include "defines/expansion.h"
#include "defines/predefined.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/test_support.h"
#include "text/dump.h"
#include "text/working_buffer.h"

namespace qf::defines_test {

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime time) : time_(time) {}
  LocalTime now() override { return time_; }

 private:
  LocalTime time_;
};

// Gives the bits of `pattern` from the lowest up, one per call, round and round.
class FixedRandomBit : public RandomBit {
 public:
  explicit FixedRandomBit(std::uint32_t pattern, int length = 1)
      : pattern_(pattern), length_(length) {}
  int next() override {
    const int bit = static_cast<int>((pattern_ >> (calls_ % length_)) & 1);
    ++calls_;
    return bit;
  }

 private:
  std::uint32_t pattern_;
  int length_;
  int calls_ = 0;
};

inline constexpr LocalTime kFixedTime{2026, 3, 5, 7, 8, 9};

enum class Phase { kPreprocess = 1, kDefines = 2, kExpand = 3 };

struct DefinesOptions {
  bool debug = false;
  const char* war3ver = kWar3VerDefault;
  IncludeReader* includes = nullptr;
  LocalTime time = kFixedTime;
  std::uint32_t randomBits = 0;  // the bits WEATHER_ON_MARS gives, lowest first
  int randomLength = 1;
  Phase stopAfter = Phase::kExpand;
};

// One run of phases 1 to 3 and what it left.
struct DefinesRun {
  WorkingBuffer buffer;
  RegionTable regions;
  test_support::RecordingStatus status;
  DefineTable table;
  Position text1Start = 0;
  Position text1End = 0;  // the NUL of the marked text 1, also after an error
  Position text2Start = 0;
  Position text2End = 0;  // as far as text 2 got, also after an error of phase 3
  bool failed = false;
  Phase failedIn = Phase::kPreprocess;
  ErrorRecord error;  // when failed

  std::string text1() const {
    return std::string(reinterpret_cast<const char*>(buffer.at(text1Start)), text1End - text1Start);
  }
  std::string text2() const {
    return std::string(reinterpret_cast<const char*>(buffer.at(text2Start)), text2End - text2Start);
  }
  std::string dump1() const { return dumpWorkingText(buffer, text1Start, text1End); }
  std::string dump2() const { return dumpWorkingText(buffer, text2Start, text2End); }
  // The bytes of an error entry's span.
  std::string spanText(int entry = 0) const {
    const ErrorEntry& span = error.entries[entry];
    return std::string(reinterpret_cast<const char*>(buffer.at(span.start)), span.end - span.start);
  }
};

inline std::unique_ptr<DefinesRun> runDefines(std::string_view script,
                                              const DefinesOptions& options = {}) {
  auto run = std::make_unique<DefinesRun>();
  if (!run->buffer.allocate(script.size())) return nullptr;
  if (!script.empty()) std::memcpy(run->buffer.data(), script.data(), script.size());
  ParseEnvironment environment;
  environment.includes = options.includes;
  environment.libraryFolder = "lib/";
  environment.mapFolder = "map/";
  environment.separator = '/';
  // Every run notes where its texts come from, as the native tool's do: the golden and corpus
  // cases then show that noting changes no output byte.
  SourceMap sourceMap;
  sourceMap.setRecordLines(true);
  environment.sourceMap = &sourceMap;
  FixedClock clock(options.time);
  FixedRandomBit random(options.randomBits, options.randomLength);
  const auto scriptSize = static_cast<std::uint32_t>(script.size());
  run->text1Start = scriptSize + kTextGap;
  Phase phase = Phase::kPreprocess;
  Position text1End = 0;  // as phase 1 left it
  try {
    const Text1 text1 =
        runPreprocessor(run->buffer, 0, scriptSize, PreprocessorSettings{.debug = options.debug},
                        environment, run->status, run->regions);
    run->text1End = text1End = text1.end;
    if (options.stopAfter == Phase::kPreprocess) return run;
    phase = Phase::kDefines;
    const MarkedText marked =
        runDefinePhase(run->buffer, text1.start, text1.end,
                       PredefinedSettings{.war3ver = options.war3ver, .debug = options.debug},
                       &clock, run->status, run->table);
    run->text1End = marked.end;
    if (options.stopAfter == Phase::kDefines) return run;
    phase = Phase::kExpand;
    run->text2Start = marked.end + kTextGap;
    const ExpandedText text2 = runExpansion(run->buffer, marked, run->table, &random, run->status,
                                            &sourceMap);
    run->text2End = text2.end;
  } catch (const CriticalError& error) {
    run->failed = true;
    run->failedIn = phase;
    run->error = error.record();
    if (phase == Phase::kExpand) {
      run->text2End = workingTextEnd(run->buffer, run->text2Start);
    } else if (phase == Phase::kDefines) {
      // Phase 2 keeps the length of text 1 but for the terminators of a definition on its last
      // line. (Scanning for the NUL would stop in the link of a braced value's close marker.)
      run->text1End = text1End;
      while (run->text1End < text1End + 2 && *run->buffer.at(run->text1End) != 0) ++run->text1End;
    } else {
      run->text1End = workingTextEnd(run->buffer, run->text1Start);
    }
  }
  return run;
}

}  // namespace qf::defines_test
