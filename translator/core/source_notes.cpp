/*
 * Keeps zero-padded copies of texts 1 and 2 for reports to read, and numbers source files in the
 * order they are added.
 */
#include "core/source_notes.h"

namespace qf {

void SourceNotes::keepText1(Position start, const std::uint8_t* bytes, std::size_t length) {
  text1Copy_.assign(bytes, bytes + length);
  text1Copy_.resize(length + 512, 0);  // name reads and look-aheads stop at zero bytes
  text1CopyStart_ = start;
}

void SourceNotes::keepText2(const std::uint8_t* bytes, std::size_t length) {
  text2Copy_.clear();
  // Without both ends of text 2 noted, or with a different length, the copy stays empty.
  if (text2Start_ == kNoPosition || text2End_ == kNoPosition || text2End_ - text2Start_ != length)
    return;
  text2Copy_.assign(bytes, bytes + length);
  text2Copy_.resize(length + 512, 0);
}

std::uint32_t SourceNotes::addFile(std::string name) {
  files_.push_back(std::move(name));
  // The returned number indexes files_, so the first file added is 0.
  return static_cast<std::uint32_t>(files_.size() - 1);
}

}  // namespace qf
