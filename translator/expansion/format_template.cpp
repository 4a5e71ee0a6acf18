/*
 * Turns a format block's template into its result. FormatBuilder first finds the first `!@@a`
 * after byte 0 to split the pattern from the key table and the arguments. It then copies the
 * pattern, resolving escapes and replacing each `%` or `^` key from the table. The shared cursor
 * argument_ advances by one argument on each `$` written, so arguments are used in order across
 * all keys.
 */
#include "expansion/format_template.h"

#include <cstring>

namespace qf {
namespace {

constexpr std::size_t kMarkLength = 4;  // `!@@a`, `!@@e`

std::size_t find(const std::uint8_t* block, std::size_t from, std::size_t end, std::uint8_t byte) {
  while (from < end && block[from] != byte) ++from;
  return from;
}

class FormatBuilder {
 public:
  // end_ is the offset of the closing `!@@e`; buildFormatResult checks that length is at least 8
  // first, so this subtraction cannot wrap.
  FormatBuilder(const std::uint8_t* block, std::size_t length, std::vector<std::uint8_t>& result)
      : block_(block), end_(length - kMarkLength), result_(result) {}

  FormatOutcome run() {
    std::size_t split = 1;
    while (split + kMarkLength <= end_ && std::memcmp(block_ + split, "!@@a", kMarkLength) != 0) {
      ++split;
    }
    if (split + kMarkLength > end_) return FormatOutcome::kWithoutArguments;
    patternEnd_ = split;
    // Example: in `%k!@@a..k^"<$>"^@A@!@@e`, split is 2, so the table starts at 8 (`k`) and
    // argument_ at 17 (`A`).
    table_ = split + kMarkLength + 2;
    // Searching from the end of `!@@a` skips the mark's own `@`s; with no `@`, argument_ sits at
    // end_ and every `$` writes nothing.
    const std::size_t at = find(block_, split + kMarkLength, end_, '@');
    argument_ = at < end_ ? at + 1 : end_;

    for (std::size_t at = 0; at < patternEnd_;) {
      const std::uint8_t byte = block_[at];
      if (byte == '\\') {
        if (at + 1 >= patternEnd_) {
          result_.push_back(byte);
          ++at;
        } else if (block_[at + 1] == '%' || block_[at + 1] == '^') {
          result_.push_back(block_[at + 1]);
          at += 2;
        } else {
          result_.push_back(byte);
          result_.push_back(block_[at + 1]);
          at += 2;
        }
      } else if (byte == '%' || byte == '^') {
        if (!replaceKey(at)) return FormatOutcome::kKeyNotFound;
      } else {
        result_.push_back(byte);
        ++at;
      }
    }
    return FormatOutcome::kDone;
  }

 private:
  // `at` is on a key sign; on success it moves past the key.
  bool replaceKey(std::size_t& at) {
    const std::size_t key = at + 1;
    // Continuing the example, key `k` matches the entry at 8. Replacement starts at 11, past `^`
    // and the skipped quote, and yields `"+A+"`.
    for (std::size_t entry = table_; entry < end_;) {
      const std::size_t keyEnd = find(block_, entry, end_, '^');
      if (keyEnd == end_) return false;
      const std::size_t keyLength = keyEnd - entry;
      // A zero-length key (an entry starting with `^`) matches at any position, consuming only the
      // sign.
      if (key + keyLength <= patternEnd_ &&
          std::memcmp(block_ + entry, block_ + key, keyLength) == 0) {
        writeReplacement(keyEnd + 2);
        at = key + keyLength;
        return true;
      }
      entry = keyEnd + 1;
    }
    return false;
  }

  void writeReplacement(std::size_t at) {
    for (; at < end_ && block_[at] != '^' && block_[at] != '"'; ++at) {
      switch (block_[at]) {
        case '<':
          result_.push_back('"');
          result_.push_back('+');
          break;
        case '>':
          result_.push_back('+');
          result_.push_back('"');
          break;
        case '$':
          writeArgument();
          break;
        default:
          result_.push_back(block_[at]);
          break;
      }
    }
  }

  // The next argument: up to the next `@`, which is consumed, or up to the closing `!@@e`.
  void writeArgument() {
    const std::size_t at = find(block_, argument_, end_, '@');
    result_.insert(result_.end(), block_ + argument_, block_ + at);
    argument_ = at < end_ ? at + 1 : end_;
  }

  const std::uint8_t* const block_;
  const std::size_t end_;  // the closing `!@@e`
  std::vector<std::uint8_t>& result_;
  std::size_t patternEnd_ = 0;  // the `!@@a`
  std::size_t table_ = 0;
  std::size_t argument_ = 0;
};

}  // namespace

FormatOutcome buildFormatResult(const std::uint8_t* block, std::size_t length,
                                std::vector<std::uint8_t>& result) {
  // Shorter blocks cannot hold both `!@@a` and `!@@e`.
  if (length < 2 * kMarkLength) return FormatOutcome::kWithoutArguments;
  return FormatBuilder(block, length, result).run();
}

}  // namespace qf
