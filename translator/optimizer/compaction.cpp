// The sweep decides at each input byte outside string literals by the first rule that applies:
// a line end writes one LF unless the output is empty or already ends with LF; "//" drops the
// comment up to the next CR or LF; `"" +` and `+ ""` are dropped; `"` copies a literal, joining
// `"ab" + "cd"` into `"abcd"`; a blank survives only between two identifier characters; NUL
// ends the text; anything else is copied.
//
// The output never outgrows the input: every rule writes at most as many bytes as it reads.
//
// Plain stretches are copied sixteen bytes at a time: the sixteen bytes are compared with all
// rule bytes at once and stored whole, and the sweep moves on by the plain ones. The stores run
// up to fifteen bytes past the output's end, and are cleared again before the sweep returns.
#include "optimizer/compaction.h"

#include <bit>
#include <cstring>

#include "text/byte_scan.h"
#include "text/char_class.h"

namespace qf {
namespace {

// Bytes that some rule looks at; every other byte is copied as it is.
constexpr ByteSet kRuleBytes = {'\0', '\r', '\n', '/', '"', '+', ' ', '\t'};
constexpr std::uint32_t kShortStretch = 12;

// Sixteen bytes for the compiler to compare at once (two vector compares on SSE2, plain code
// where there is no vector unit).
using Block = std::uint8_t __attribute__((vector_size(kBlockSize)));

// How many of the sixteen bytes at `in` come before the first byte that some rule looks at.
inline std::uint32_t plainBytes(const std::uint8_t* in) {
  Block block;
  std::memcpy(&block, in, kBlockSize);
  const auto rule = (block == 0) | (block == '\r') | (block == '\n') | (block == '/') |
                    (block == '"') | (block == '+') | (block == ' ') | (block == '\t');
  std::uint64_t halves[2];
  std::memcpy(halves, &rule, kBlockSize);
  if (halves[0] != 0) return static_cast<std::uint32_t>(std::countr_zero(halves[0])) / 8;
  if (halves[1] != 0) return 8 + static_cast<std::uint32_t>(std::countr_zero(halves[1])) / 8;
  return kBlockSize;
}

// The sweep's end: the stores of the last plain stretch may have run past the output's end.
std::uint32_t finish(const std::uint8_t* output, std::uint8_t* out) {
  std::memset(out, 0, kBlockSize);
  return static_cast<std::uint32_t>(out - output);
}

}  // namespace

std::uint32_t compactScript(const std::uint8_t* input, std::uint8_t* output) {
  const std::uint8_t* in = input;
  std::uint8_t* out = output;
  for (;;) {
    // The plain stretch up to the next byte that a rule looks at. The text ends at a NUL, which
    // is such a byte, so the loops need no bound. Most stretches are a word or two: byte by
    // byte, they cost less than a block compare, whose count the next step has to wait for;
    // a stretch that goes on past that goes on in blocks.
    for (std::uint32_t copied = 0; copied < kShortStretch && !kRuleBytes[*in]; ++copied)
      *out++ = *in++;
    if (!kRuleBytes[*in]) {
      for (;;) {
        const std::uint32_t plain = plainBytes(in);
        std::memcpy(out, in, kBlockSize);
        in += plain;
        out += plain;
        if (plain < kBlockSize) break;
      }
    }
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
          if (*in == 0) return finish(output, out);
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
  const std::uint32_t length = finish(output, out);
  if (length != 0 && out[-1] == '\n') {
    out[-1] = 0;
    return length - 1;
  }
  return length;
}

}  // namespace qf
