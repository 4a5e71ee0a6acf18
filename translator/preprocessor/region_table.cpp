/*
 * Keeps regions in a vector numbered by position, owns included files' buffers so their bytes stay
 * put, and hands entries out in order.
 */
#include "preprocessor/region_table.h"

#include <utility>

namespace qf {

std::uint32_t RegionTable::add(const std::uint8_t* start, const std::uint8_t* end) {
  regions_.push_back(Region{start, end});
  return static_cast<std::uint32_t>(regions_.size() - 1);
}

void RegionTable::keepSource(std::vector<std::uint8_t>&& source) {
  kept_.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(source)));
}

// Once the read position reaches the size, null is returned without advancing.
const Region* RegionTable::next() {
  if (readPosition_ >= regions_.size()) return nullptr;
  return &regions_[readPosition_++];
}

}  // namespace qf
