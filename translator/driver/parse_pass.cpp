// The parse pass: its phases one after the other over the working buffer. The pass can stop
// after any phase that exists and give that phase's text as the result; a stop that needs a
// phase not built yet is refused by parseStopAvailable, so no caller ever gets a half-translated
// script as a finished one.

#include <stdexcept>

#include "defines/define_phase.h"
#include "defines/expansion.h"
#include "driver/passes.h"
#include "preprocessor/preprocessor.h"

namespace qf {

bool parseStopAvailable(ParseStop stopAfter) { return stopAfter != ParseStop::kAll; }

PassResult runParsePass(const RunSettings& settings, const ParseEnvironment& environment,
                        WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status,
                        ParseStop stopAfter) {
  if (!parseStopAvailable(stopAfter)) {
    throw std::logic_error("the parse pass was asked for a phase this build does not have");
  }
  RegionTable regions;  // read by phase 4
  const PreprocessorSettings preprocessorSettings{.debug = settings.debug};
  const Text1 text1 =
      runPreprocessor(buffer, 0, scriptSize, preprocessorSettings, environment, status, regions);
  if (stopAfter == ParseStop::kPreprocess) return PassResult{text1.start, text1.end - text1.start};

  DefineTable defines;  // phase 3 changes its values; phase 4 does not read it
  const PredefinedSettings predefined{.war3ver = settings.war3ver, .debug = settings.debug};
  const MarkedText marked = runDefinePhase(buffer, text1.start, text1.end, predefined,
                                           environment.clock, status, defines);
  if (stopAfter == ParseStop::kDefines) return PassResult{marked.start, marked.end - marked.start};

  const ExpandedText text2 = runExpansion(buffer, marked, defines, environment.random, status);
  return PassResult{text2.start, text2.end - text2.start};
}

}  // namespace qf
