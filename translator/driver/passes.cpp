#include "driver/passes.h"

#include "optimizer/optimizer_pass.h"

namespace qf {

bool passAvailable(Pass pass) {
  if (pass == Pass::kOptimize) return true;
  if (pass == Pass::kParse) return parseStopAvailable(ParseStop::kAll);
  return false;
}

PassResult runPass(const RunSettings& settings, const ParseEnvironment& environment,
                   WorkingBuffer& buffer, std::uint32_t scriptSize, StatusSink& status) {
  if (settings.pass == Pass::kOptimize) {
    const OptimizerOptions options{.removeUnusedCode = settings.war3ver != nullptr};
    const OptimizerResult result = runOptimizerPass(buffer, scriptSize, options, status);
    return PassResult{result.start, result.length};
  }
  return runParsePass(settings, environment, buffer, scriptSize, status, ParseStop::kAll);
}

}  // namespace qf
