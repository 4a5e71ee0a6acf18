#include "optimizer/optimizer_pass.h"

#include "optimizer/compaction.h"
#include "optimizer/unused_code.h"

namespace qf {

OptimizerResult runOptimizerPass(WorkingBuffer& buffer, std::uint32_t scriptSize,
                                 const OptimizerOptions& options, StatusSink& status) {
  // Neither step writes more than it reads, so three texts of the script's size always fit.
  buffer.requireRoom(3 * static_cast<std::size_t>(scriptSize) + 3 * kTextGap);
  status.setStatus(kStatusOptimizePreparing, kProgressOptimizePreparing);

  // The script ends at its first NUL, as every working text does.
  const Position compactedStart = scriptSize + kTextGap;
  const std::uint32_t compactedLength = compactScript(buffer.at(0), buffer.at(compactedStart));
  // Nothing reads the script again: its pages need not stay while the next text is written.
  buffer.discard(0, scriptSize);
  status.setStatus(kStatusOptimizeRemoving, kProgressOptimizeRemoving);

  OptimizerResult result{compactedStart, compactedLength};
  if (options.removeUnusedCode) {
    const Position reducedStart = compactedStart + compactedLength + kTextGap;
    const RemovalResult removal =
        removeUnusedCode(buffer.at(compactedStart), compactedLength, buffer.at(reducedStart));
    if (removal.layoutRecognised) {
      result.start = reducedStart;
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
