/*
 * Keeps each included file's bytes alive while the scanner reads them. Open ends the bytes with
 * the end marker, records the file in the source map when there is one, and makes that file
 * current. Close restores the parent's input and map file.
 */
#include "preprocessor/include_stack.h"

#include <algorithm>
#include <utility>

#include "text/markers.h"

namespace qf::preprocessor {

bool IncludeStack::isOpen(const std::string& path) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const OpenFile& open) { return open.path == path; });
}

Input IncludeStack::open(std::vector<std::uint8_t> text, std::string path, const Input& parent) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == 0) --length;
  text.resize(length + 4);
  text[length] = marker::kLead;
  text[length + 1] = marker::kEndOfFile;
  text[length + 2] = 0;
  text[length + 3] = 0;

  const std::uint32_t parentFile = file_;
  if (map_) file_ = map_->addFile(path);
  files_.push_back(OpenFile{std::move(text), std::move(path), parent, false, parentFile});
  std::uint8_t* const begin = files_.back().text.data();
  return Input{begin, begin, begin + length};
}

Input IncludeStack::close(RegionTable& regions) {
  OpenFile& file = files_.back();
  const Input parent = file.parent;
  file_ = file.parentFile;
  // The bytes are moved out before pop_back, so a region that reads them keeps valid text.
  if (file.holdsRegion) regions.keepSource(std::move(file.text));
  files_.pop_back();
  return parent;
}

}  // namespace qf::preprocessor
