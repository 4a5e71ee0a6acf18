#include "optimizer/optimizer_pass.h"

#include <cstddef>
#include <memory_resource>
#include <utility>

#include "optimizer/compaction.h"
#include "optimizer/name_shortening.h"
#include "optimizer/unused_code.h"

namespace qf {
namespace {
constexpr std::size_t kTableAlignment = 64;
}  // namespace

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

  OptimizerResult result;
  result.length = compaction.length;
  if (options.removeUnusedCode) {
    // The removal's tables lie behind the script in the working buffer: its pages come fresh
    // and large there, where a table of its own would take a page fault every 4 KiB, and they
    // share the large page the script ends in. Should they outgrow the buffer, the rest comes
    // from the heap.
    const std::size_t tablesStart =
        (static_cast<std::size_t>(scriptSize) + kBlockSize + kTextGap + kTableAlignment - 1) &
        ~(kTableAlignment - 1);
    std::pmr::monotonic_buffer_resource tables(
        buffer.data() + tablesStart, buffer.size() - tablesStart, std::pmr::new_delete_resource());
    const RemovalResult removal = removeUnusedCode(buffer.at(0), compaction.length, &tables);
    if (removal.layoutRecognised) {
      result.length = removal.length;
      result.layoutRecognised = true;
      result.functionsRemoved = removal.functionsRemoved;
      result.globalsRemoved = removal.globalsRemoved;
    }
  }
  if (options.shortenNames) {
    // Its tables come after the removal's are gone, in the same place.
    const std::size_t tablesStart =
        (static_cast<std::size_t>(scriptSize) + kBlockSize + kTextGap + kTableAlignment - 1) &
        ~(kTableAlignment - 1);
    std::pmr::monotonic_buffer_resource tables(
        buffer.data() + tablesStart, buffer.size() - tablesStart, std::pmr::new_delete_resource());
    const ShorteningOptions shortening{options.gamePatches, options.nameMap};
    ShorteningResult shortened = shortenNames(buffer.at(0), result.length, shortening, &tables);
    if (shortened.layoutRecognised) {
      result.length = shortened.length;
      result.namesShortened = true;
      result.computedNames = std::move(shortened.computedNames);
    }
  }
  status.setStatus(kStatusOptimizeSuccess, kProgressOptimizeSuccess);
  return result;
}

}  // namespace qf
