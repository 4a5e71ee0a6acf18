// The parse pass: its four phases one after the other over the working buffer, each writing its
// text 4 bytes behind the one before. The region table that phase 1 fills is read by phase 4;
// the define table that phase 2 builds is changed by phase 3 and not read after it. The pass can
// stop after any phase and give that phase's text as the result (--stop-after and the golden
// cases of the phases); a whole run gives text 3, the translated script.

#include "defines/define_phase.h"
#include "defines/expansion.h"
#include "driver/passes.h"
#include "preprocessor/preprocessor.h"
#include "syntax/syntax_phase.h"

namespace qf {

PassResult runParsePass(const RunSettings& settings, const ParseEnvironment& environment,
                        WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status,
                        ParseStop stopAfter) {
  RegionTable regions;  // filled by phase 1, written back by phase 4
  const PreprocessorSettings preprocessorSettings{.debug = settings.debug};
  const Text1 text1 =
      runPreprocessor(buffer, 0, scriptSize, preprocessorSettings, environment, status, regions);
  if (stopAfter == ParseStop::kPreprocess) return PassResult{text1.start, text1.end - text1.start};

  DefineTable defines;
  const PredefinedSettings predefined{.war3ver = settings.war3ver, .debug = settings.debug};
  const MarkedText marked = runDefinePhase(buffer, text1.start, text1.end, predefined,
                                           environment.clock, status, defines);
  if (stopAfter == ParseStop::kDefines) return PassResult{marked.start, marked.end - marked.start};

  const ExpandedText text2 = runExpansion(buffer, marked, defines, environment.random, status);
  if (stopAfter == ParseStop::kExpand) return PassResult{text2.start, text2.end - text2.start};

  const Text3 text3 = runSyntaxTranslation(buffer, text2, regions, status);
  return PassResult{text3.start, text3.end - text3.start};
}

}  // namespace qf
