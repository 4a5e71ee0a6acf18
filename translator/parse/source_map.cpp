#include "parse/source_map.h"

#include <algorithm>

#include "text/char_class.h"
#include "text/markers.h"

namespace qf {
namespace {

// How far ahead in the source a byte of the derived text is looked for, on its source line.
constexpr std::size_t kSearchLimit = 4096;
// Runs longer than this are not walked: the offset then follows the run's start one to one.
constexpr std::size_t kWalkLimit = 1 << 22;

// Bytes a phase may write that have no counterpart in the source: fillers, single-byte markers
// and control bytes below 0x10, and a define value's parameter markers.
constexpr ByteSet kWrittenOnly =
    ByteSet::range(0x00, 0x0F) | ByteSet::range(marker::kParameterBase, 0xFF);

// What a name terminator may stand for: the byte after a define's name.
constexpr ByteSet kAfterDefineName = {'=', '(', '>', ','};

// Bytes of the marker at `at` (its lead byte first), within `length`.
std::size_t markerSize(const std::uint8_t* at, std::size_t length) {
  const std::size_t size = length > 1 ? marker::leadMarkerSize(at[1]) : marker::kLeadMarkerSize;
  return std::min(size, length);
}

// From `at`, where a comment starts, to the byte after it; `at` itself when none starts there.
std::size_t afterComment(const std::uint8_t* source, std::size_t at, std::size_t length) {
  if (at + 1 >= length || source[at] != '/') return at;
  if (source[at + 1] == '/') {
    at += 2;
    while (at < length && !isLineEnd(source[at])) ++at;
    return at;
  }
  if (source[at + 1] != '*') return at;
  at += 2;
  std::size_t depth = 1;
  while (at < length && depth > 0) {
    if (at + 1 < length && source[at] == '/' && source[at + 1] == '*') {
      ++depth;
      at += 2;
    } else if (at + 1 < length && source[at] == '*' && source[at + 1] == '/') {
      --depth;
      at += 2;
    } else {
      ++at;
    }
  }
  return at;
}

// How far into `source` the first `length` bytes of `derived` reach, where derived is what a
// phase wrote from source: the same bytes in the same order, with blanks, comments and line
// ends reduced, markers planted, and a few bytes rewritten. Equal bytes go in step; a byte the
// source lacks on its line is passed over as written by the phase.
std::size_t alignedOffset(const std::uint8_t* derived, std::size_t length,
                          const std::uint8_t* source, std::size_t sourceLength) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < length && j < sourceLength) {
    const std::uint8_t byte = derived[i];
    if (byte == marker::kLead) {
      // A marker: the same one in both goes in step, a planted one is passed over.
      const std::size_t size = markerSize(derived + i, length - i);
      if (source[j] == marker::kLead && j + 1 < sourceLength && source[j + 1] == derived[i + 1]) {
        j = std::min(sourceLength, j + markerSize(source + j, sourceLength - j));
      } else if (size > 1 &&
                 (derived[i + 1] == marker::kBlockOpen || derived[i + 1] == marker::kBlockClose)) {
        // A block marker planted for a brace: the brace goes with it.
        std::size_t k = j;
        while (k < sourceLength && isBlank(source[k])) ++k;
        const std::uint8_t brace = derived[i + 1] == marker::kBlockOpen ? '{' : '}';
        if (k < sourceLength && source[k] == brace) j = k + 1;
      }
      i += size;
      continue;
    }
    if (isLineEnd(byte)) {
      // Line ends go in step as runs: the source may hold blank lines and other line ends.
      std::size_t k = j;
      for (std::size_t steps = 0; k < sourceLength && steps < kSearchLimit; ++steps) {
        if (isLineEnd(source[k])) break;
        const std::size_t after = afterComment(source, k, sourceLength);
        k = after > k ? after : k + 1;
      }
      while (i < length && isLineEnd(derived[i])) ++i;
      if (k < sourceLength && isLineEnd(source[k])) {
        while (k < sourceLength && (isLineEnd(source[k]) || isBlank(source[k]))) ++k;
        j = k;
      }
      continue;
    }
    if (byte == source[j]) {
      ++i;
      ++j;
      continue;
    }
    if (byte == marker::kNameTerminator) {
      // A name terminator written over the `=`, `(`, `>` or `,` after a define's name.
      std::size_t k = j;
      while (k < sourceLength && isBlank(source[k])) ++k;
      if (k < sourceLength && kAfterDefineName[source[k]]) j = k + 1;
      ++i;
      continue;
    }
    if (kWrittenOnly[byte] ||
        (isBlank(byte) && !isBlank(source[j]) && afterComment(source, j, sourceLength) == j)) {
      ++i;  // a filler, control or parameter byte, or a blank the phase put in
      continue;
    }
    // Look for the byte ahead on the source line, passing over blanks and comments.
    std::size_t k = j;
    bool found = false;
    for (std::size_t steps = 0; k < sourceLength && steps < kSearchLimit; ++steps) {
      if (source[k] == byte) {
        found = true;
        break;
      }
      const std::size_t after = afterComment(source, k, sourceLength);
      if (after > k) {
        k = after;
        continue;
      }
      if (isLineEnd(source[k]) && !(k > 0 && source[k - 1] == '\\')) break;
      ++k;
    }
    if (found) {
      j = k;
    } else {
      ++i;
    }
  }
  return j;
}

}  // namespace

struct SourceMap::FileCache {
  SourceFiles& files;
  const SourceMap& map;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<signed char> state;  // 0 not read yet, 1 read, -1 gone

  const std::vector<std::uint8_t>* get(std::uint32_t file) {
    if (file >= map.fileCount()) return nullptr;
    if (bytes.size() < map.fileCount()) {
      bytes.resize(map.fileCount());
      state.resize(map.fileCount(), 0);
    }
    if (state[file] == 0) {
      state[file] = files.read(file, map.fileName(file), bytes[file]) ? 1 : -1;
    }
    return state[file] > 0 ? &bytes[file] : nullptr;
  }
};

SourceLocation SourceMap::locateInFile(std::uint32_t file, std::uint32_t offset,
                                       std::uint32_t width, FileCache& cache) const {
  SourceLocation location;
  location.file = static_cast<std::int32_t>(file);
  location.fileName = files_[file];
  const std::vector<std::uint8_t>* bytes = cache.get(file);
  if (!bytes) return location;  // a file with no line: the name alone
  const std::size_t size = bytes->size();
  const std::uint8_t* text = bytes->data();
  std::size_t at = std::min<std::size_t>(offset, size);
  std::uint32_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t k = 0; k < at; ++k) {
    if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= size || text[k + 1] != '\n'))) {
      ++line;
      lineStart = k + 1;
    }
  }
  std::size_t lineEnd = at;
  while (lineEnd < size && !isLineEnd(text[lineEnd])) ++lineEnd;
  location.line = line;
  location.column = static_cast<std::uint32_t>(at - lineStart + 1);
  const std::size_t rest = lineEnd > at ? lineEnd - at : 1;
  location.width =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, std::min<std::size_t>(width, rest)));
  location.lineText.assign(reinterpret_cast<const char*>(text + lineStart), lineEnd - lineStart);
  return location;
}

SourceMap::Place SourceMap::placeOfText1(Position position, bool start, const std::uint8_t* buffer,
                                         FileCache& cache) const {
  const std::size_t index = lines_.lastAtOrBefore(position);
  if (index == lines_.size()) return Place{};
  const LineEntry* const entry = &lines_[index];
  std::uint32_t offset = entry->offset;
  const std::size_t derivedLength = position - entry->text;
  const std::vector<std::uint8_t>* bytes = cache.get(entry->file);
  if (bytes && entry->offset <= bytes->size() && derivedLength <= kWalkLimit) {
    offset += static_cast<std::uint32_t>(alignedOffset(text1At(entry->text, buffer), derivedLength,
                                                       bytes->data() + entry->offset,
                                                       bytes->size() - entry->offset));
    // The text at `position` starts at the next byte the phase kept: blanks before it were
    // dropped.
    if (start && !isBlank(*text1At(position, buffer))) {
      while (offset < bytes->size() && isBlank((*bytes)[offset])) ++offset;
    }
  } else {
    offset += static_cast<std::uint32_t>(derivedLength);
  }
  return Place{static_cast<std::int32_t>(entry->file), offset};
}

SourceMap::Place SourceMap::placeOf(Position position, bool start, const std::uint8_t* buffer,
                                    FileCache& cache) const {
  if (position == kNoPosition) return Place{};
  if (text1Start_ != kNoPosition && position >= text1Start_) {
    return placeOfText1(position, start, buffer, cache);
  }
  if (files_.empty()) return Place{};
  return Place{0, position};  // the script lies at the buffer's start
}

Position SourceMap::text1OfText2(Position position, const RunEntry& run,
                                 const std::uint8_t* buffer) const {
  const std::size_t derivedLength = position - run.text;
  if (derivedLength > kWalkLimit) return run.from;
  // Text 1 ends 4 bytes before text 2 (its links hold zero bytes: no NUL search).
  const Position text1End = text2Start_ - kTextGap;
  if (run.from >= text1End) return run.from;
  return run.from +
         static_cast<Position>(alignedOffset(text2At(run.text, buffer), derivedLength,
                                             text1At(run.from, buffer), text1End - run.from));
}

SourceLocation SourceMap::locate(Place start, Place end, std::uint32_t width,
                                 FileCache& cache) const {
  if (start.file < 0) return SourceLocation{};
  if (end.file == start.file && end.offset > start.offset) width = end.offset - start.offset;
  return locateInFile(static_cast<std::uint32_t>(start.file), start.offset, width, cache);
}

SourceDiagnosis SourceMap::diagnose(const ErrorEntry& entry, const std::uint8_t* buffer,
                                    SourceFiles& files) const {
  FileCache cache{files, *this, {}, {}};
  SourceDiagnosis diagnosis;
  const std::uint32_t width = entry.originLength > 0    ? entry.originLength
                              : entry.end > entry.start ? entry.end - entry.start
                                                        : 1;
  if (entry.originFile >= 0) {
    diagnosis.place =
        locateInFile(static_cast<std::uint32_t>(entry.originFile), entry.origin, width, cache);
    diagnosis.place.exact = !entry.written;
    return diagnosis;
  }

  Position at = entry.origin != kNoPosition ? entry.origin : entry.start;
  Position end = at + width;
  Position use = entry.expansionUse;
  Position name = entry.expansionName;
  bool exact = !entry.written;
  if (text2Start_ != kNoPosition && at >= text2Start_ && at < text2End_) {
    const std::size_t index = runs_.lastAtOrBefore(at);
    if (index == runs_.size()) return diagnosis;
    const RunEntry* const run = &runs_[index];
    use = run->use;
    name = run->name;
    if (run->from != kNoPosition) {
      const bool endInRun = index + 1 == runs_.size() || end <= runs_[index + 1].text;
      Position endFrom = kNoPosition;
      if (endInRun) {
        endFrom = text1OfText2(end, *run, buffer);
      } else {
        // The text runs on over an expansion (`x FUNCNAME y {`): its end is read through the
        // run of its last byte, when that run too was read from text 1 at the same level.
        const RunEntry& endRun = runs_[runs_.lastAtOrBefore(end - 1)];
        if (endRun.from != kNoPosition && endRun.use == run->use && endRun.name == run->name) {
          endFrom = text1OfText2(end, endRun, buffer);
        }
      }
      at = text1OfText2(at, *run, buffer);
      end = endFrom;
    } else {
      // Text read from outside text 1 (a setdef's value, a format block's result): the use that
      // led there is the nearest place.
      at = use;
      end = kNoPosition;
      name = kNoPosition;
      exact = false;
    }
  }

  const SourceLocation location =
      locate(placeOf(at, true, buffer, cache), placeOf(end, false, buffer, cache), width, cache);
  if (use != kNoPosition && name != kNoPosition) {
    const std::uint8_t* nameText = text1At(name, buffer);
    std::size_t length = 0;
    while (length < 256 && isIdentifierChar(nameText[length])) ++length;
    diagnosis.defineName.assign(reinterpret_cast<const char*>(nameText), length);
    diagnosis.place = locate(placeOf(use, true, buffer, cache), Place{},
                             static_cast<std::uint32_t>(length), cache);
    diagnosis.definition = location;
  } else {
    diagnosis.place = location;
  }
  diagnosis.place.exact = exact && diagnosis.place.file >= 0;
  return diagnosis;
}

}  // namespace qf
