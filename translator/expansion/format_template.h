// The transform of a format block's template into its result, a pure function on bytes.
//
// The template is what the sweep copied between `!@@s` and `!@@e`, followed by the four bytes
// `!@@e`. The first `!@@a` after the template's first byte splits it: before it stands the
// pattern; the key table starts two bytes after the end of `!@@a`; the arguments start after the
// first `@` at least four bytes after the start of `!@@a`, and are separated by `@`.
//
// The pattern is copied byte by byte. `\` before `%` or `^` writes that byte alone; `\` before
// any other byte writes both. `%` or `^` is followed by a key: the key table is searched in order
// for the first entry whose key equals the pattern's next bytes. An entry is the key, `^`, one
// byte passed over, and the replacement up to the next `^` or `"`; after a failed comparison the
// search goes on right after the next `^`. The matched key is consumed and its replacement
// written: `<` as `"+`, `>` as `+"`, `$` as the next argument, any other byte as it is. The copy
// ends at `!@@a`, after an escape pair too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf {

enum class FormatOutcome {
  kDone,
  kWithoutArguments,  // no `!@@a` in the template
  kKeyNotFound,       // a key of the pattern matches no entry of the key table
};

// Appends the result of the template block[0..length) (ending with `!@@e`) to `result`.
FormatOutcome buildFormatResult(const std::uint8_t* block, std::size_t length,
                                std::vector<std::uint8_t>& result);

}  // namespace qf
