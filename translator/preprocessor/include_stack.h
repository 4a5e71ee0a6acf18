// The included files open in phase 1, innermost last: each one's bytes, which the scanner reads
// as its input, the parent's input to go back to at its end, and which file of the source map
// the current input is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/source_notes.h"
#include "preprocessor/region_table.h"

namespace qf::preprocessor {

// Included files may nest this deep; beyond it a file almost surely includes itself.
inline constexpr std::size_t kIncludeDepthLimit = 64;

// Where the scanner reads: the current byte and the input's bounds (its end is the NUL or end
// marker that stops every scan).
struct Input {
  std::uint8_t* in;
  std::uint8_t* begin;
  std::uint8_t* end;
};

class IncludeStack {
 public:
  // `map`, when given, learns each file opened; may be null.
  explicit IncludeStack(SourceNotes* map) : map_(map) { files_.reserve(kIncludeDepthLimit); }

  bool empty() const { return files_.empty(); }
  bool full() const { return files_.size() >= kIncludeDepthLimit; }
  // Whether a file read from `path` is open.
  bool isOpen(const std::string& path) const;
  // The current input's file in the source map (0: the script).
  std::uint32_t file() const { return file_; }

  // Opens the file whose bytes `text` were read from `path`, over `parent`: trailing NUL bytes
  // (padding) are dropped and the end marker 01 'r' with two zero bytes follows the last byte.
  // Returns the file's input, from its first byte.
  Input open(std::vector<std::uint8_t> text, std::string path, const Input& parent);
  // Closes the innermost file and returns its parent's input. When a region reads from the
  // file's bytes, `regions` keeps them.
  Input close(RegionTable& regions);
  // A region was cut out of the innermost file's bytes (none in the script).
  void holdRegion() {
    if (!files_.empty()) files_.back().holdsRegion = true;
  }

 private:
  struct OpenFile {
    std::vector<std::uint8_t> text;  // the file's bytes, 01 'r', two zero bytes
    std::string path;                // the path it was read from
    Input parent;                    // the parent's input, from after the include line's name
    bool holdsRegion;                // the region table reads from `text`: keep it alive
    std::uint32_t parentFile;        // the parent's file in the source map
  };

  SourceNotes* const map_;
  std::vector<OpenFile> files_;
  std::uint32_t file_ = 0;
};

}  // namespace qf::preprocessor
