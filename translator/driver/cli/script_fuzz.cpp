// libFuzzer entry: a whole run of the native tool over an arbitrary script, in memory. The first
// byte picks the pass (parse or optimize), the debug setting, WAR3VER and, for optimize, name
// shortening (--shorten-names, with its name map); the rest is the script.
// A parse result is also dumped as --dump shows it. A critical error is reported the way the
// console does it: the replay of the texts, the source places, the readable rendering and the
// diagnostic. An included file is a fixed small library for some names and missing for the
// others, so include lines reach both of their paths. Built apart from the tests by
// scripts/fuzz.
//
// Besides the sanitizers' findings, a broken promise stops the run: a result that runs past the
// working buffer, a finished result with a NUL in it, a report without the "error:" line, or a
// parse run whose result or error changes when it notes where its texts come from (as the
// native tool's runs do) against one that does not (as the Windows program's runs do), a
// shortened result longer than the unshortened one, or a shortening run without a name map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/status.h"
#include "core/test_fakes.h"
#include "driver/cli/diagnostic.h"
#include "driver/passes.h"
#include "driver/readable_text.h"
#include "driver/run_settings.h"
#include "parse/parse_pass.h"
#include "parse/source_map.h"
#include "text/dump.h"
#include "text/working_buffer.h"

namespace {

using namespace qf;

constexpr char kLibrary[] =
    "library Helpers\r\n"
    "#define LIMIT 10\r\n"
    "function Twice takes integer a returns integer\r\n"
    "    return a * 2\r\n"
    "endfunction\r\n"
    "endlibrary\r\n";

// Names that end in a vowel are found; the others are not.
bool endsInVowel(const std::string& path) {
  const char last = path.empty() ? 0 : path.back();
  return last != 0 && std::strchr("aeiou", last) != nullptr;
}

// The script as the report reads it again, and the library for any included name.
class MemorySources : public SourceFiles {
 public:
  explicit MemorySources(const std::vector<std::uint8_t>& script) : script_(script) {}
  bool read(std::uint32_t file, const std::string&, std::vector<std::uint8_t>& bytes) override {
    if (file == 0) {
      bytes = script_;
    } else {
      bytes.assign(kLibrary, kLibrary + sizeof kLibrary - 1);
    }
    return true;
  }

 private:
  const std::vector<std::uint8_t>& script_;
};

// What a run ends with: its result, or the message of its critical error.
struct Outcome {
  std::vector<std::uint8_t> result;
  const char* message = nullptr;
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::vector<std::uint8_t> script(data + 1, data + size);

  RunSettings settings;
  settings.pass = (choice & 1) ? Pass::kOptimize : Pass::kParse;
  settings.debug = (choice & 2) != 0;
  settings.war3ver = (choice & 4) ? "23" : ((choice & 8) ? nullptr : kWar3VerDefault);
  settings.shortenNames = settings.pass == Pass::kOptimize && (choice & 0x40) != 0;
  ParseStop stopAfter = ParseStop::kAll;
  switch ((choice >> 4) & 3) {
    case 1:
      stopAfter = ParseStop::kPreprocess;
      break;
    case 2:
      stopAfter = ParseStop::kDefines;
      break;
    case 3:
      stopAfter = ParseStop::kExpand;
      break;
    default:
      break;
  }

  test_support::FakeIncludeReader includes;
  includes.addForEvery(endsInVowel, std::string_view(kLibrary, sizeof kLibrary - 1));
  test_support::FixedClock clock(LocalTime{2026, 1, 1, 12, 0, 0});
  test_support::FixedRandomBit random(1, 2);  // alternates, from 1
  ParseEnvironment environment{&includes, &clock, &random, "lib/", "map/", '/'};
  SourceMap map;
  map.addFile("script.j");
  if (settings.pass == Pass::kParse) environment.sourceMap = &map;

  WorkingBuffer buffer;
  if (!buffer.allocate(script.size())) return 0;
  std::copy(script.begin(), script.end(), buffer.data());
  SilentStatus status;
  const auto scriptSize = static_cast<std::uint32_t>(script.size());
  Outcome outcome;
  try {
    const PassResult result =
        settings.pass == Pass::kParse
            ? runParsePass(settings, environment, buffer, scriptSize, status, stopAfter)
            : runPass(settings, environment, buffer, scriptSize, status);
    if (result.embeddedNul) return 0;
    if (std::size_t{result.start} + result.length > buffer.size()) {
      broken("the result runs past the working buffer");
    }
    // The working texts before text 3 hold block markers with zero bytes in them.
    const bool finished = settings.pass == Pass::kOptimize || stopAfter == ParseStop::kAll;
    if (finished && std::memchr(buffer.at(result.start), 0, result.length) != nullptr) {
      broken("the result holds a NUL byte");
    }
    outcome.result.assign(buffer.at(result.start), buffer.at(result.start) + result.length);
    if (settings.shortenNames) {
      const bool shortened = result.notes.empty() || result.notes[0] != kNoteNotAMapScript;
      RunSettings plainSettings = settings;
      plainSettings.shortenNames = false;
      WorkingBuffer plain;
      if (!plain.allocate(script.size())) return 0;
      std::copy(script.begin(), script.end(), plain.data());
      const PassResult unshortened = runPass(plainSettings, environment, plain, scriptSize, status);
      if (result.length > unshortened.length) broken("shortening made the result longer");
      // A script whose declarations were all removed as unused has nothing to rename and an
      // empty map; a result that differs from the plain one must say why in its map.
      const bool renamed =
          result.length != unshortened.length ||
          std::memcmp(buffer.at(result.start), plain.at(unshortened.start), result.length) != 0;
      if (shortened && renamed && result.nameMap.empty())
        broken("names shortened without a name map");
    }
    // --dump: the text with its markers named, as the native tool writes it.
    if (settings.pass == Pass::kParse) {
      const std::string dump = dumpWorkingText(buffer, result.start, result.start + result.length);
      if (dump.empty() && result.length > 0) broken("an empty dump of a text");
    }
  } catch (const CriticalError& error) {
    outcome.message = error.record().entries[0].message;
    std::vector<SourceDiagnosis> places;
    if (settings.pass == Pass::kParse) {
      const ParseSettings parseSettings{.war3ver = settings.war3ver, .debug = settings.debug};
      replayTexts(script, parseSettings, environment, map);
      MemorySources sources(script);
      places = diagnoseRecord(error.record(), buffer.data(), map, sources);
    }
    if (error.record().displayStart < buffer.size()) {
      renderReadable(buffer.at(error.record().displayStart));
    }
    const std::string report = formatDiagnostic(error.record(), buffer.data(), "script.j", places);
    if (report.find("error:") == std::string::npos) broken("a report without its error line");
  } catch (const std::bad_alloc&) {
    // The tool reports this as "not enough memory"; a fuzzer's memory limit can bring it on.
    return 0;
  }

  // The parse pass notes where its texts come from only for a report; that must change nothing
  // of what it writes or refuses.
  if (settings.pass == Pass::kParse) {
    test_support::FixedRandomBit sameRandom(1, 2);
    environment.random = &sameRandom;
    environment.sourceMap = nullptr;
    WorkingBuffer plain;
    if (!plain.allocate(script.size())) return 0;
    std::copy(script.begin(), script.end(), plain.data());
    Outcome unnoted;
    try {
      const PassResult result =
          runParsePass(settings, environment, plain, scriptSize, status, stopAfter);
      unnoted.result.assign(plain.at(result.start), plain.at(result.start) + result.length);
    } catch (const CriticalError& error) {
      unnoted.message = error.record().entries[0].message;
    } catch (const std::bad_alloc&) {
      return 0;
    }
    const std::string message = outcome.message ? outcome.message : "";
    if (message != (unnoted.message ? unnoted.message : "") || unnoted.result != outcome.result) {
      broken("noting the sources changed the parse pass's result");
    }
  }
  return 0;
}
