#include "text/working_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/error_record.h"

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
#if defined(__linux__)
  // Large pages where the system offers them on request: a pass that writes a text of many
  // megabytes then takes one page fault per 2 MiB instead of one per 4 KiB.
  constexpr std::uintptr_t kLargePage = 2u * 1024u * 1024u;
  const auto first =
      (reinterpret_cast<std::uintptr_t>(bytes_) + kLargePage - 1) & ~(kLargePage - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(bytes_) + size_) & ~(kLargePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  return true;
}

void WorkingBuffer::discard(Position start, Position end) {
#if defined(__linux__)
  constexpr std::uintptr_t kPage = 4096;
  const auto base = reinterpret_cast<std::uintptr_t>(bytes_);
  const std::uintptr_t first = (base + start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (base + end) & ~(kPage - 1);
  if (bytes_ && end <= size_ && last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  }
#else
  (void)start;
  (void)end;
#endif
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
