// Test helpers for the working texts, shared by the tests of every phase. Header-only, so that it
// never enters the core library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/markers.h"
#include "text/working_buffer.h"

namespace qf::test_support {

// Where the working text that starts at `textStart` ends: at its first NUL, passing over the
// links and records that may hold zero bytes (block-open, block-close and jump links, setdef
// records, the empty-value record). Shows a text whose phase stopped on an error.
inline Position workingTextEnd(const WorkingBuffer& buffer, Position textStart) {
  const std::uint8_t* const limit = buffer.data() + buffer.size();
  const std::uint8_t* at = buffer.at(textStart);
  while (at < limit && *at != 0) {
    const std::size_t left = static_cast<std::size_t>(limit - at);
    if (at[0] == marker::kLead && left >= marker::kBlockOpenSize &&
        (at[1] == marker::kBlockOpen || at[1] == marker::kBlockClose || at[1] == marker::kJump)) {
      at += marker::kBlockOpenSize;
    } else if (at[0] == marker::kSetdefRecord && left >= 2 + marker::kLinkSize) {
      at += 2 + marker::kLinkSize;
    } else if (at[0] == marker::kNameTerminator && left >= 4 && at[1] == 0 &&
               at[2] == marker::kNameTerminator && at[3] == marker::kValueTerminator) {
      at += 4;
    } else {
      ++at;
    }
  }
  if (at > limit) at = limit;
  return static_cast<Position>(at - buffer.data());
}

}  // namespace qf::test_support
