#include "driver/passes.h"

#include "optimizer/optimizer_pass.h"

namespace qf {

bool passAvailable(Pass pass) { return pass == Pass::kOptimize; }

PassResult runPass(const RunSettings& settings, WorkingBuffer& buffer, std::uint32_t scriptSize,
                   StatusSink& status) {
  if (settings.pass == Pass::kOptimize) {
    const OptimizerOptions options{.removeUnusedCode = settings.war3ver != nullptr};
    const OptimizerResult result = runOptimizerPass(buffer, scriptSize, options, status);
    return PassResult{result.start, result.length};
  }
  return PassResult{};
}

}  // namespace qf
