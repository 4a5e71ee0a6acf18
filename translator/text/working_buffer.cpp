#include "text/working_buffer.h"

#include <cstdlib>

#include "driver/error_record.h"

namespace qf {

namespace {
constexpr std::size_t kExtraBytes = 8u * 1024u * 1024u;
// Positions and links are 32 bits wide; the buffer never reaches 4 GiB.
constexpr std::size_t kLargestBuffer = 0xFFFFFFF0u;
}  // namespace

std::size_t WorkingBuffer::sizeForScript(std::size_t scriptSize) {
  if (scriptSize > (kLargestBuffer - kExtraBytes) / 64) {
    // Still room for a script that is only compacted: the texts of the optimizer are never
    // larger than the script, so three of them fit.
    if (scriptSize > (kLargestBuffer - kExtraBytes) / 4) return 0;
    return kLargestBuffer;
  }
  return 64 * scriptSize + kExtraBytes;
}

WorkingBuffer::~WorkingBuffer() { release(); }

bool WorkingBuffer::allocate(std::size_t scriptSize) {
  release();
  std::size_t size = sizeForScript(scriptSize);
  if (size == 0) return false;
  // calloc hands out large blocks as fresh zero pages; nothing is touched until written.
  bytes_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
  if (!bytes_) {
    // A 32-bit process may not find the full size in one piece. Every pass checks its room,
    // and the optimizer's texts never outgrow the script, so a smaller buffer still serves.
    size = 4 * scriptSize + kExtraBytes;
    bytes_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!bytes_) return false;
  }
  size_ = size;
  return true;
}

void WorkingBuffer::release() {
  std::free(bytes_);
  bytes_ = nullptr;
  size_ = 0;
}

void WorkingBuffer::requireRoom(std::size_t end) const {
  if (end < size_) return;
  ErrorRecord record;
  record.entries[0].message = kMessageTextOutgrowsBuffer;
  throw CriticalError(record);
}

}  // namespace qf
