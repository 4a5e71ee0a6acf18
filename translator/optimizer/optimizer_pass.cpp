#include "optimizer/optimizer_pass.h"

#include "optimizer/compaction.h"
#include "optimizer/unused_code.h"

namespace qf {

OptimizerResult runOptimizerPass(WorkingBuffer& buffer, std::uint32_t scriptSize,
                                 const OptimizerOptions& options, StatusSink& status) {
  // Both steps work in place: neither writes more than it has read, and nothing reads the
  // script again. The run touches no page beyond the script's and the sweep's read-ahead.
  buffer.requireRoom(static_cast<std::size_t>(scriptSize) + kBlockSize + kTextGap);
  status.setStatus(kStatusOptimizePreparing, kProgressOptimizePreparing);

  // The script ends at its first NUL, as every working text does.
  const Compaction compaction = compactScript(buffer.at(0));
  // The sweep has read every byte up to the first NUL and changed none from there on, so only
  // the rest needs a look.
  for (Position at = compaction.read; at < scriptSize; ++at) {
    if (*buffer.at(at) != 0) {
      OptimizerResult refused;
      refused.embeddedNul = true;
      return refused;
    }
  }
  status.setStatus(kStatusOptimizeRemoving, kProgressOptimizeRemoving);

  OptimizerResult result{0, compaction.length};
  if (options.removeUnusedCode) {
    const RemovalResult removal =
        removeUnusedCode(buffer.at(0), compaction.length);
    if (removal.layoutRecognised) {
      result.length = removal.length;
      result.layoutRecognised = true;
      result.functionsRemoved = removal.functionsRemoved;
      result.globalsRemoved = removal.globalsRemoved;
    }
  }
  status.setStatus(kStatusOptimizeSuccess, kProgressOptimizeSuccess);
  return result;
}

}  // namespace qf
