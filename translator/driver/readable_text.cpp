// Each rule writes over the marker and the bytes after it, and the scan continues behind what
// it wrote. The scan stops at a NUL at the scan position; NULs inside a link are written over.
// Keep in step with the marker table in text/markers.h.
#include "driver/readable_text.h"

#include <cstring>

#include "text/markers.h"

namespace qf {
namespace {

std::size_t overwrite(std::uint8_t* at, const char* replacement, std::size_t length) {
  std::memcpy(at, replacement, length);
  return length;
}

}  // namespace

void renderReadable(std::uint8_t* text) {
  using namespace marker;
  std::size_t at = 0;
  while (text[at] != 0) {
    const std::uint8_t byte = text[at];
    switch (byte) {
      case kSetdefRecord:
        at += overwrite(text + at, "setdef", 6);
        break;
      case kNameTerminator:
      case kArgumentEnd:
      case kFiller05:
      case kFiller:
      case kEnumItemEnd:
        text[at++] = ' ';
        break;
      case kValueTerminator:
        if (at >= 2 && text[at - 2] == '\r' && text[at - 1] == '\n') {
          at += overwrite(text + at, "}     ", 6);
        } else {
          text[at++] = '\r';
        }
        break;
      case kLead: {
        const std::uint8_t kind = text[at + 1];
        const auto followedBy = [&](const char* bytes, std::size_t length) {
          return std::memcmp(text + at + 2, bytes, length) == 0;
        };
        if (kind == 0) {
          text[at++] = ' ';  // a lone lead byte at the very end
        } else if (kind == kBlockOpen) {
          at += overwrite(text + at, "\r\n{ \r\n", 6);
        } else if (kind == kBlockClose) {
          at += overwrite(text + at, "}     ", 6);
          for (std::uint32_t filler = 0; filler < kBlockCloseFillerCount && text[at] == kFiller;
               ++filler)
            text[at++] = ' ';
        } else if (kind == kError) {
          at += overwrite(text + at, "#err", 4);
        } else if (kind == kSingleLineDefine) {
          at += overwrite(text + at, followedBy("um", 2) ? "en" : "de", 2);
        } else if (kind == kMultiLineDefine) {
          if (followedBy("um", 2)) {
            at += overwrite(text + at, "en", 2);
          } else if (followedBy("fine", 4)) {
            at += overwrite(text + at, "de", 2);
          } else {
            at += overwrite(text + at, "\r\n", 2);
          }
        } else {
          at += overwrite(text + at, "  ", 2);
        }
        break;
      }
      default:
        ++at;
        break;
    }
  }
}

}  // namespace qf
