// Test helpers for phases 2 and 3, shared by the unit tests beside the code, the golden tests and
// the corpus test: one call that runs phases 1 to 3 over a script given as a string and keeps the
// texts, the define table or the error. Header-only, so
// that it never enters the core library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/test_fakes.h"
#include "defines/define_sweep.h"
#include "defines/predefined.h"
#include "expansion/expander.h"
#include "parse/parse_pass.h"
#include "preprocessor/scanner.h"
#include "preprocessor/test_support.h"
#include "text/dump.h"
#include "text/working_buffer.h"

namespace qf::defines_test {

// The first line start of text 1 that the define phase tests for a keyword, beginning with one
// of their letters, that `lines` does not hold; kNoPosition when there is none: the list is
// complete where phase 1 says so when this finds none.
inline Position firstUnlistedKeywordLine(WorkingBuffer& buffer, Position textStart,
                                         Position textEnd, const KeywordLines& lines) {
  DefineTable table;
  defines::DefineSweep sweep(buffer, textStart, textEnd, table);
  const std::uint8_t* const line = sweep.firstUnlistedLine(lines.starts);
  return line ? static_cast<Position>(line - buffer.data()) : kNoPosition;
}

enum class Phase { kPreprocess = 1, kDefines = 2, kExpand = 3 };

struct DefinesOptions {
  bool debug = false;
  const char* war3ver = kWar3VerDefault;
  IncludeReader* includes = nullptr;
  LocalTime time = test_support::kFixedTime;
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
  Position text2End = 0;     // as far as text 2 got, also after an error of phase 3
  bool listedLines = false;  // phase 2 tested only the lines phase 1 listed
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

// Phase 2 as the pass runs it tests only the lines phase 1 listed. The whole sweep, run here on a
// copy of text 1, must leave the same text and table or fail the same way; and the list must hold
// every line the sweep tests at one of the keywords' letters. What differs, or an empty string.
class WholeSweep {
 public:
  // Before phase 2 runs on `buffer`.
  WholeSweep(const WorkingBuffer& buffer, Position textStart, Position textEnd,
             const KeywordLines& lines, const PredefinedSettings& settings, Clock* clock)
      : textStart_(textStart) {
    if (!lines.complete || !copy_.allocate(textStart)) return;
    std::memcpy(copy_.data(), buffer.data(), textEnd + kTextGap);
    const Position unlisted = firstUnlistedKeywordLine(copy_, textStart, textEnd, lines);
    if (unlisted != kNoPosition) {
      difference_ = "phase 1 did not list the line at +" + std::to_string(unlisted - textStart);
    }
    try {
      end_ = buildDefineTable(copy_, textStart, textEnd, settings, clock, table_).end;
    } catch (const CriticalError& error) {
      failed_ = true;
      error_ = error.record();
    }
    compared_ = true;
  }

  std::string differenceTo(const WorkingBuffer& buffer, Position end, const DefineTable& table,
                           const ErrorRecord* error) const {
    if (!compared_ || !difference_.empty()) return difference_;
    if (failed_ != (error != nullptr)) return "only one sweep failed";
    if (error) {
      for (int index = 0; index < 2; ++index) {
        const ErrorEntry& a = error_.entries[index];
        const ErrorEntry& b = error->entries[index];
        if (a.message != b.message || a.start != b.start || a.end != b.end) {
          return "the sweeps failed differently";
        }
      }
      return error_.displayStart == error->displayStart ? std::string() : "the displays differ";
    }
    if (end != end_) return "the texts end differently";
    if (std::memcmp(copy_.at(textStart_), buffer.at(textStart_), end - textStart_) != 0) {
      return "the marked texts differ";
    }
    const std::vector<DefineRecord>& ours = table_.records();
    const std::vector<DefineRecord>& theirs = table.records();
    if (ours.size() != theirs.size()) return "the tables differ in size";
    const auto offset = [](const void* at, const WorkingBuffer& in) {
      const auto* byte = static_cast<const std::uint8_t*>(at);
      return byte >= in.data() && byte < in.data() + in.size() ? byte - in.data() : -1;
    };
    for (std::size_t index = 0; index < ours.size(); ++index) {
      const DefineRecord& a = ours[index];
      const DefineRecord& b = theirs[index];
      if (offset(a.name, copy_) != offset(b.name, buffer) ||
          offset(a.value, copy_) != offset(b.value, buffer) || a.scope != b.scope ||
          a.parameters != b.parameters || a.nameLength != b.nameLength || a.head != b.head) {
        return "define record " + std::to_string(index) + " differs";
      }
    }
    return {};
  }

 private:
  Position textStart_;
  WorkingBuffer copy_;
  DefineTable table_;
  Position end_ = 0;
  bool compared_ = false;
  bool failed_ = false;
  ErrorRecord error_;
  std::string difference_;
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
  test_support::FixedClock clock(options.time);
  test_support::FixedRandomBit random(options.randomBits, options.randomLength);
  const auto scriptSize = static_cast<std::uint32_t>(script.size());
  run->text1Start = scriptSize + kTextGap;
  Phase phase = Phase::kPreprocess;
  Position text1End = 0;  // as phase 1 left it
  KeywordLines keywordLines;
  std::unique_ptr<WholeSweep> wholeSweep;
  const PredefinedSettings predefined{.war3ver = options.war3ver, .debug = options.debug};
  try {
    const Text1 text1 =
        runPreprocessor(run->buffer, 0, scriptSize, PreprocessorSettings{.debug = options.debug},
                        environment, run->status, run->regions, &keywordLines);
    run->text1End = text1End = text1.end;
    if (options.stopAfter == Phase::kPreprocess) return run;
    phase = Phase::kDefines;
    run->listedLines = keywordLines.complete;
    test_support::FixedClock sweepClock(options.time);
    wholeSweep = std::make_unique<WholeSweep>(run->buffer, text1.start, text1.end, keywordLines,
                                              predefined, &sweepClock);
    MarkedText marked;
    try {
      marked = runDefinePhase(run->buffer, text1.start, text1.end, predefined, &clock, run->status,
                              run->table, &keywordLines);
    } catch (const CriticalError& error) {
      const ErrorRecord record = error.record();
      const std::string difference = wholeSweep->differenceTo(run->buffer, 0, run->table, &record);
      if (!difference.empty())
        ADD_FAILURE() << "listed lines against the whole sweep: " << difference;
      throw;
    }
    const std::string difference =
        wholeSweep->differenceTo(run->buffer, marked.end, run->table, nullptr);
    if (!difference.empty())
      ADD_FAILURE() << "listed lines against the whole sweep: " << difference;
    run->text1End = marked.end;
    if (options.stopAfter == Phase::kDefines) return run;
    phase = Phase::kExpand;
    run->text2Start = marked.end + kTextGap;
    const ExpandedText text2 =
        runExpansion(run->buffer, marked, run->table, &random, run->status, &sourceMap);
    run->text2End = text2.end;
  } catch (const CriticalError& error) {
    run->failed = true;
    run->failedIn = phase;
    run->error = error.record();
    if (phase == Phase::kExpand) {
      run->text2End = test_support::workingTextEnd(run->buffer, run->text2Start);
    } else if (phase == Phase::kDefines) {
      // Phase 2 keeps the length of text 1 but for the terminators of a definition on its last
      // line. (Scanning for the NUL would stop in the link of a braced value's close marker.)
      run->text1End = text1End;
      while (run->text1End < text1End + 2 && *run->buffer.at(run->text1End) != 0) ++run->text1End;
    } else {
      run->text1End = test_support::workingTextEnd(run->buffer, run->text1Start);
    }
  }
  return run;
}

}  // namespace qf::defines_test
