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

namespace {

#if defined(__linux__)
constexpr std::size_t kLargePage = WorkingBuffer::kLargePage;
constexpr std::size_t kPage = 4096;

// The mapping's length: whole pages, so that every address handed to munmap is a page's start.
constexpr std::size_t pagesFor(std::size_t size) { return (size + kPage - 1) & ~(kPage - 1); }

// Fresh zero pages aligned to a large page, all of them eligible for large pages: a text of many
// megabytes then costs one page fault per 2 MiB instead of one per 4 KiB, and a fault is dear
// (some virtual machines spend over ten microseconds on one). Nothing is touched until written.
std::uint8_t* obtainZeroPages(std::size_t size) {
  const std::size_t kept = pagesFor(size);
  void* reserved = mmap(nullptr, kept + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return nullptr;
  // Keep the part that starts at a large-page boundary; give back what lies before and after.
  const auto start = reinterpret_cast<std::uintptr_t>(reserved);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  if (aligned > start) munmap(reserved, aligned - start);
  const std::uintptr_t tail = start + kLargePage - aligned;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kept), tail);
  madvise(reinterpret_cast<void*>(aligned), kept, MADV_HUGEPAGE);
  return reinterpret_cast<std::uint8_t*>(aligned);
}

void giveBack(std::uint8_t* bytes, std::size_t size) { munmap(bytes, pagesFor(size)); }
#else
// calloc hands out large blocks as fresh zero pages; nothing is touched until written.
std::uint8_t* obtainZeroPages(std::size_t size) {
  return static_cast<std::uint8_t*>(std::calloc(size, 1));
}

void giveBack(std::uint8_t* bytes, std::size_t) { std::free(bytes); }
#endif

}  // namespace

bool WorkingBuffer::allocate(std::size_t scriptSize) {
  release();
  std::size_t size = sizeForScript(scriptSize);
  if (size == 0) return false;
  bytes_ = obtainZeroPages(size);
  if (!bytes_) {
    // A 32-bit process may not find the full size in one piece. Every pass checks its room,
    // and the optimizer's texts never outgrow the script, so a smaller buffer still serves.
    size = 4 * scriptSize + kExtraBytes;
    bytes_ = obtainZeroPages(size);
    if (!bytes_) return false;
  }
  size_ = size;
  return true;
}

void WorkingBuffer::discard(Position start, Position end) {
#if defined(__linux__)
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

std::size_t WorkingBuffer::movePages(Position from, Position to, std::size_t length) {
#if defined(__linux__) && defined(MREMAP_DONTUNMAP)
  const std::size_t moved = length & ~std::size_t{kLargePage - 1};
  if (!bytes_ || moved == 0 || from % kLargePage != 0 || to % kLargePage != 0 ||
      static_cast<std::size_t>(from) + moved > size_ ||
      static_cast<std::size_t>(to) + moved > size_ || (from < to + moved && to < from + moved)) {
    return 0;
  }
  // The pages go to `to`; the range they leave stays mapped and gives zero pages when read.
  void* const target = mremap(bytes_ + from, moved, moved,
                              MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, bytes_ + to);
  if (target == MAP_FAILED) return 0;  // a kernel older than 5.7: nothing moved
  return moved;
#else
  (void)from;
  (void)to;
  (void)length;
  return 0;
#endif
}

void WorkingBuffer::release() {
  if (bytes_) giveBack(bytes_, size_);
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
