/*
 * Runs one of the two passes over the script in the working buffer and packs the outcome into a
 * PassResult. runPass sends optimize runs to runOptimizerPass, with options taken from the
 * settings. Every other pass value goes to runParsePass, which first refuses a script with an
 * embedded NUL and then runs the parse phases. Notes gathered along the way carry the layout
 * message and the computed-name descriptions back to the caller.
 */
#include "driver/passes.h"

#include <cstring>

#include "defines/predefined.h"
#include "optimizer/optimizer_pass.h"
#include "parse/parse_pass.h"

namespace qf {

bool hasEmbeddedNul(const std::uint8_t* script, std::uint32_t size) {
  const void* nul = std::memchr(script, 0, size);
  if (!nul) return false;
  // From the first NUL on, any nonzero byte makes the script refused: {'a', 0, 'b'} gives true,
  // and {'a', 0, 0} gives false.
  for (const std::uint8_t* at = static_cast<const std::uint8_t*>(nul); at < script + size; ++at)
    if (*at != 0) return true;
  return false;
}

PassResult runParsePass(const RunSettings& settings, const ParseEnvironment& environment,
                        WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status,
                        ParseStop stopAfter) {
  PassResult passResult;
  if (hasEmbeddedNul(buffer.data(), scriptSize)) {
    passResult.embeddedNul = true;
    return passResult;
  }
  const ParseSettings parseSettings{.war3ver = settings.war3ver, .debug = settings.debug};
  const ParseResult result =
      runParsePhases(buffer, scriptSize, parseSettings, environment, status, stopAfter);
  passResult.start = result.start;
  passResult.length = result.length;
  return passResult;
}

GamePatches gamePatchesFor(const char* war3ver) {
  // /v23 and /v24 are the classic patches; the corpus's oldest SDK files (1.24b to 1.28) hold
  // every name 1.23 declares. Without a version the run cannot tell, so every patch's names stay.
  if (war3ver && (std::strcmp(war3ver, kWar3Ver23) == 0 || std::strcmp(war3ver, kWar3Ver24) == 0))
    return kGamePatch126;
  return kEveryGamePatch;
}

PassResult runPass(const RunSettings& settings, const ParseEnvironment& environment,
                   WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status) {
  if (settings.pass == Pass::kOptimize) {
    PassResult passResult;
    // Unused code is removed only when WAR3VER has a value (not /nop). The optimizer writes the
    // name map straight into the result's own string, and only when names are shortened.
    const OptimizerOptions options{
        .removeUnusedCode = settings.war3ver != nullptr,
        .shortenNames = settings.shortenNames,
        .gamePatches = gamePatchesFor(settings.war3ver),
        .nameMap = settings.shortenNames ? &passResult.nameMap : nullptr};
    const OptimizerResult result = runOptimizerPass(buffer, scriptSize, options, status);
    passResult.start = result.start;
    passResult.length = result.length;
    passResult.embeddedNul = result.embeddedNul;
    // The layout note is added only when shortening was asked for, the script was not refused, and
    // the optimizer shortened no names.
    if (settings.shortenNames && !result.embeddedNul && !result.namesShortened)
      passResult.notes.push_back(kNoteNotAMapScript);
    for (const ComputedName& computed : result.computedNames)
      passResult.notes.push_back(describeComputedName(computed));
    return passResult;
  }
  // With ParseStop::kAll every phase runs, so the result is text 3.
  return runParsePass(settings, environment, buffer, scriptSize, status, ParseStop::kAll);
}

}  // namespace qf
