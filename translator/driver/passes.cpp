#include "driver/passes.h"

#include <cstring>

#include "optimizer/optimizer_pass.h"
#include "parse/parse_pass.h"

namespace qf {

bool hasEmbeddedNul(const std::uint8_t* script, std::uint32_t size) {
  const void* nul = std::memchr(script, 0, size);
  if (!nul) return false;
  for (const std::uint8_t* at = static_cast<const std::uint8_t*>(nul); at < script + size; ++at)
    if (*at != 0) return true;
  return false;
}

PassResult runParsePass(const RunSettings& settings, const ParseEnvironment& environment,
                        WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status,
                        ParseStop stopAfter) {
  if (hasEmbeddedNul(buffer.data(), scriptSize)) return PassResult{.embeddedNul = true};
  const ParseSettings parseSettings{.war3ver = settings.war3ver, .debug = settings.debug};
  const ParseResult result =
      runParsePhases(buffer, scriptSize, parseSettings, environment, status, stopAfter);
  return PassResult{result.start, result.length};
}

PassResult runPass(const RunSettings& settings, const ParseEnvironment& environment,
                   WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status) {
  if (settings.pass == Pass::kOptimize) {
    const OptimizerOptions options{.removeUnusedCode = settings.war3ver != nullptr};
    const OptimizerResult result = runOptimizerPass(buffer, scriptSize, options, status);
    return PassResult{result.start, result.length, result.embeddedNul};
  }
  return runParsePass(settings, environment, buffer, scriptSize, status, ParseStop::kAll);
}

}  // namespace qf
