// The sweep decides at each input byte outside string literals by the first rule that applies:
// a line end writes one LF unless the output is empty or already ends with LF; "//" drops the
// comment up to the next CR or LF; `"" +` and `+ ""` are dropped; `"` copies a literal, joining
// `"ab" + "cd"` into `"abcd"`; a blank survives only between two identifier characters; NUL
// ends the text; anything else is copied.
//
// The output never outgrows the input: every rule writes at most as many bytes as it reads.
#include "optimizer/compaction.h"

#include <cstring>
#include <initializer_list>

#include "text/byte_scan.h"
#include "text/char_class.h"

namespace qf {
namespace {

// Bytes that some rule looks at; every other byte is copied as it is.
constexpr ByteSet kRuleBytes = {'\0', '\r', '\n', '/', '"', '+', ' ', '\t'};

}  // namespace

std::uint32_t compactScript(const std::uint8_t* input, std::uint8_t* output) {
  const std::uint8_t* in = input;
  std::uint8_t* out = output;
  for (;;) {
    // The plain stretch up to the next byte that a rule looks at. The text ends at a NUL, which
    // is such a byte, so the loop needs no bound.
    while (!kRuleBytes[*in]) *out++ = *in++;
    const std::uint8_t byte = *in;
    switch (byte) {
      case 0:
        goto end_of_text;
      case '\r':
      case '\n':
        // CR LF, a lone CR and a lone LF are each one line end.
        in += (byte == '\r' && in[1] == '\n') ? 2 : 1;
        if (out != output && out[-1] != '\n') *out++ = '\n';
        break;
      case '/':
        if (in[1] == '/') {
          in += 2;
          while (*in != '\r' && *in != '\n' && *in != 0) ++in;
          if (*in == 0) return static_cast<std::uint32_t>(out - output);
        } else {
          *out++ = *in++;
        }
        break;
      case '"':
        if (bufferStartsWith(in, "\"\" +")) {
          in += 4;
          break;
        }
        *out++ = *in++;
        for (;;) {
          const std::uint8_t inside = *in;
          if (inside == 0) goto end_of_text;
          if (inside == '\\') {
            *out++ = *in++;
            if (*in == 0) goto end_of_text;
            *out++ = *in++;
          } else if (inside == '"') {
            if (bufferStartsWith(in + 1, " + \"")) {
              in += 5;  // the closing quote, " + " and the next opening quote
            } else {
              *out++ = *in++;
              break;
            }
          } else {
            *out++ = *in++;
          }
        }
        break;
      case '+':
        if (bufferStartsWith(in, "+ \"\"")) {
          in += 4;
        } else {
          *out++ = *in++;
        }
        break;
      case ' ':
      case '\t':
        if (out != output && isIdentifierChar(out[-1]) && isIdentifierChar(in[1])) *out++ = byte;
        ++in;
        break;
      default:
        *out++ = *in++;
        break;
    }
  }
end_of_text:
  if (out != output && out[-1] == '\n') *--out = 0;
  return static_cast<std::uint32_t>(out - output);
}

}  // namespace qf
