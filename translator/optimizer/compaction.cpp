// The sweep decides at each input byte outside string literals by the first rule that applies:
// a line end writes one LF unless the output is empty or already ends with LF; "//" drops the
// comment up to the next CR or LF; `"" +` and `+ ""` are dropped; `"` copies a literal, joining
// `"ab" + "cd"` into `"abcd"`; a blank survives only between two identifier characters; NUL
// ends the text; anything else is copied.
//
// The output never outgrows the input: every rule writes at most as many bytes as it reads.
//
// The sweep works in place, its output trailing its input. Plain stretches are copied sixteen
// bytes at a time: the sixteen bytes are compared with all rule bytes at once and stored whole,
// and the sweep moves on by the plain ones. Such a store stays clear of the bytes not read yet
// when the output trails by sixteen bytes or more, and is left out while the output does not
// trail at all (the bytes already stand where they belong); in between, only the plain bytes
// are moved. The stores run up to fifteen bytes past the output's end, all in front of the
// input's position, and are cleared again before the sweep returns.
#include "optimizer/compaction.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "text/byte_scan.h"
#include "text/char_class.h"

namespace qf {
namespace {

// Bytes that some rule looks at; every other byte is copied as it is.
constexpr ByteSet kRuleBytes = {'\0', '\r', '\n', '/', '"', '+', ' ', '\t'};
constexpr std::uint32_t kShortStretch = 12;

// How many of the sixteen bytes at `in` come before the first byte that some rule looks at
// (kRuleBytes, compared all at once).
inline std::uint32_t plainBytes(const std::uint8_t* in) {
  return bytesBeforeAny(in, std::uint8_t{'\0'}, std::uint8_t{'\r'}, std::uint8_t{'\n'},
                        std::uint8_t{'/'}, std::uint8_t{'"'}, std::uint8_t{'+'}, std::uint8_t{' '},
                        std::uint8_t{'\t'});
}

// The sweep's end, `in` at the input's NUL: the stores of the last plain stretch may have run
// past the output's end, but not up to `in`.
Compaction finish(const std::uint8_t* text, const std::uint8_t* in, std::uint8_t* out) {
  std::memset(out, 0, std::min(kBlockSize, static_cast<std::size_t>(in - out)));
  return Compaction{static_cast<std::uint32_t>(out - text), static_cast<std::uint32_t>(in - text)};
}

}  // namespace

Compaction compactScript(std::uint8_t* text) {
  const std::uint8_t* in = text;
  std::uint8_t* out = text;
  for (;;) {
    // The plain stretch up to the next byte that a rule looks at. The text ends at a NUL, which
    // is such a byte, so the loops need no bound. Most stretches are a word or two: byte by
    // byte, they cost less than a block compare, whose count the next step has to wait for;
    // a stretch that goes on past that goes on in blocks.
    for (std::uint32_t copied = 0; copied < kShortStretch && !kRuleBytes[*in]; ++copied)
      *out++ = *in++;
    if (!kRuleBytes[*in]) {
      const auto trail = static_cast<std::size_t>(in - out);
      for (;;) {
        const std::uint32_t plain = plainBytes(in);
        if (trail >= kBlockSize) {
          std::memcpy(out, in, kBlockSize);
        } else if (trail > 0) {
          std::memmove(out, in, plain);
        }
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
        if (out != text && out[-1] != '\n') *out++ = '\n';
        // The next line's indentation: blanks after a line end never stay.
        in = pastBlanks(in);
        break;
      case '/':
        if (in[1] == '/') {
          in += 2;
          // To the comment's line end or the text's NUL, sixteen bytes at a time.
          for (;;) {
            const std::uint32_t inside =
                bytesBeforeAny(in, std::uint8_t{'\r'}, std::uint8_t{'\n'}, std::uint8_t{'\0'});
            in += inside;
            if (inside < kBlockSize) break;
          }
          if (*in == 0) return finish(text, in, out);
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
      case '\t': {
        // Of a run of blanks only the last can see an identifier character after it: the run
        // is passed over in one go and its last blank decides.
        const std::uint8_t* last = in;
        while (isBlank(last[1])) ++last;
        if (out != text && isIdentifierChar(out[-1]) && isIdentifierChar(last[1])) *out++ = *last;
        in = last + 1;
        break;
      }
      default:
        *out++ = *in++;
        break;
    }
  }
end_of_text:
  Compaction result = finish(text, in, out);
  if (result.length != 0 && out[-1] == '\n') {
    out[-1] = 0;
    --result.length;
  }
  return result;
}

}  // namespace qf
