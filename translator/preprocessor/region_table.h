// The region table: the pass-through regions (`zinc`, `boa`) that phase 1 cuts out of the text,
// for phase 4 to write back unchanged.
//
// Phase 1 replaces each region by a marker line: 01 '9', the region's number in this table in
// decimal, CR LF. Phase 4 reads the number and writes the entry of that number, so a marker that
// phase 3 drops with its conditional block leaves its entry unused and every kept marker still
// gets its own region. The entries also stay in source order for a reader that walks them with
// rewind() and next().
//
// A region's text is read in place from its source: the script in the working buffer, or an
// included file's buffer, which the table keeps alive (keepSource) once that file has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qf {

struct Region {
  const std::uint8_t* start = nullptr;  // the region's keyword (`zinc`, `boa`) in its source
  const std::uint8_t* end = nullptr;    // after the line end of its closing line
};

class RegionTable {
 public:
  // More regions than this is a critical error; real scripts hold a handful.
  static constexpr std::uint32_t kCapacity = 16384;

  bool full() const { return regions_.size() >= kCapacity; }
  // Appends a region and returns its number. The caller has checked full().
  std::uint32_t add(const std::uint8_t* start, const std::uint8_t* end);
  std::uint32_t size() const { return static_cast<std::uint32_t>(regions_.size()); }
  const Region& at(std::uint32_t number) const { return regions_[number]; }

  // Takes over an included file's buffer that holds regions, so that their text stays readable
  // after the file has ended. The bytes do not move.
  void keepSource(std::vector<std::uint8_t>&& source);

  // Sequential reading in source order: rewind() goes back to the first entry; next() gives the
  // entry at the read position and advances, or null after the last.
  void rewind() { readPosition_ = 0; }
  const Region* next();

 private:
  std::vector<Region> regions_;                                   // in source order
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept_;  // included files' buffers
  std::uint32_t readPosition_ = 0;                                // next entry for next()
};

}  // namespace qf
