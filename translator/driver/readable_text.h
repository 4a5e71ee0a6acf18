// Makes a working text readable for the error report, in place: marker bytes become the
// keywords, braces and blanks they stand for, byte for byte, so positions of the error spans
// stay valid.
#pragma once

#include <cstdint>

namespace qf {

// Rewrites the text at `text` up to the first NUL met at the scan position. A marker's rule
// writes over the marker and the link after it, zero bytes of the link included, so a link
// never ends the shown text early. The text must lie in a working buffer (zero-filled behind
// it), since a marker cut short at the end may be written over in full.
void renderReadable(std::uint8_t* text);

}  // namespace qf
