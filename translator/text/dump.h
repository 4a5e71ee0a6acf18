// A stable, readable rendering of working texts for golden files, `--dump` and test messages.
//
// Printable ASCII is shown as it is, except `<`, shown as `<<`. CR LF is a line break. Marker
// bytes are shown by name in angle brackets, with their links relative to the text start:
// `<block-open ->+123>`, `<block-close ->+6>`, `<filler*8>`, `<name-end>`. Any other byte is
// `<xHH>`. docs/dump-format.md lists every form; keep it in step with dump.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/working_buffer.h"

namespace qf {

// The working text in [textStart, textEnd) of the buffer.
std::string dumpWorkingText(const WorkingBuffer& buffer, Position textStart, Position textEnd);

// The same rendering for bytes anywhere (a region's source text, a span); links are shown
// relative to `linkBase`.
std::string dumpBytes(const std::uint8_t* begin, const std::uint8_t* end, Position linkBase);

}  // namespace qf
