#include "updater/download_limits.h"

#include <limits>

namespace qfu {

bool DownloadPace::onTime(std::uint64_t elapsedMilliseconds, std::uint64_t bytes) const {
  if (elapsedMilliseconds <= graceMilliseconds_) return true;
  // The bytes due `behind` milliseconds past the grace: rate * behind / 1000, rounded up. It is
  // summed from whole seconds and the rest, whose product with a 32-bit rate cannot overflow;
  // a sum beyond any count is due in full, and no count reaches it.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t behind = elapsedMilliseconds - graceMilliseconds_;
  const std::uint64_t seconds = behind / 1000;
  const std::uint64_t rate = leastBytesPerSecond_;
  if (rate != 0 && seconds > kMost / rate) return false;
  const std::uint64_t whole = seconds * rate;
  const std::uint64_t part = (behind % 1000 * rate + 999) / 1000;
  if (part > kMost - whole) return false;
  return bytes >= whole + part;
}

}  // namespace qfu
