// An allocator for the large tables of a pass: a large table lies in memory that may be given as
// large pages, so that it costs a page fault per 2 MiB instead of one per 4 KiB.
//
// Touching fresh pages one by one costs a page fault each, and some virtual machines spend over
// ten microseconds on one: a few hundred kilobytes of tables cost as much as a pass over a
// megabyte. On Linux a table of kLargeFrom bytes or more is a mapping of whole large pages,
// aligned to one and open to large pages (MADV_HUGEPAGE); nothing is touched until written, so
// room reserved and never used costs nothing. Smaller tables, and every table elsewhere, come
// from the ordinary allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qf {

namespace table_detail {

#if defined(__linux__)
inline constexpr std::size_t kLargePage = 2u * 1024u * 1024u;

inline std::size_t largePagesFor(std::size_t bytes) {
  return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

inline void* mapLargePages(std::size_t bytes) {
  const std::size_t kept = largePagesFor(bytes);
  void* reserved = mmap(nullptr, kept + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) throw std::bad_alloc();
  // Keep the part that starts at a large-page boundary; give back what lies before and after.
  const auto start = reinterpret_cast<std::uintptr_t>(reserved);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~std::uintptr_t{kLargePage - 1};
  if (aligned > start) munmap(reserved, aligned - start);
  const std::uintptr_t tail = start + kLargePage - aligned;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + kept), tail);
  madvise(reinterpret_cast<void*>(aligned), kept, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

inline void unmapLargePages(void* pages, std::size_t bytes) { munmap(pages, largePagesFor(bytes)); }
#endif

}  // namespace table_detail

template <typename T>
struct TableAllocator {
  using value_type = T;
  static constexpr std::size_t kLargeFrom = 64 * 1024;

  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) {}  // NOLINT: rebinding, as allocators do

  T* allocate(std::size_t count) {
#if defined(__linux__)
    if (count * sizeof(T) >= kLargeFrom)
      return static_cast<T*>(table_detail::mapLargePages(count * sizeof(T)));
#endif
    return std::allocator<T>().allocate(count);
  }

  void deallocate(T* table, std::size_t count) {
#if defined(__linux__)
    if (count * sizeof(T) >= kLargeFrom) {
      table_detail::unmapLargePages(table, count * sizeof(T));
      return;
    }
#endif
    std::allocator<T>().deallocate(table, count);
  }

  template <typename U>
  bool operator==(const TableAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using Table = std::vector<T, TableAllocator<T>>;

}  // namespace qf
