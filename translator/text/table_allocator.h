// An allocator for tables that a pass fills whole: a large table takes its pages in one call.
//
// Touching fresh pages one by one costs a page fault each, and some virtual machines spend over
// ten microseconds on one: a few hundred kilobytes of tables cost as much as a pass over a
// megabyte. On Linux a table of kPopulatedFrom bytes or more is mapped with its pages present
// (MAP_POPULATE); smaller ones, and every table elsewhere, come from the ordinary allocator.
// Only for tables that are used to their end: reserved room would be paid for in full.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qf {

template <typename T>
struct TableAllocator {
  using value_type = T;
  static constexpr std::size_t kPopulatedFrom = 64 * 1024;

  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) {}  // NOLINT: rebinding, as allocators do

  T* allocate(std::size_t count) {
#if defined(__linux__)
    if (count * sizeof(T) >= kPopulatedFrom) {
      void* pages = mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (pages == MAP_FAILED) throw std::bad_alloc();
      return static_cast<T*>(pages);
    }
#endif
    return std::allocator<T>().allocate(count);
  }

  void deallocate(T* table, std::size_t count) {
#if defined(__linux__)
    if (count * sizeof(T) >= kPopulatedFrom) {
      munmap(table, count * sizeof(T));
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
