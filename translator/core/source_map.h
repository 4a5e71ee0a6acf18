// Where the working texts came from: a compact map from runs of text 1 and text 2 to the source
// files, recorded by the parse phases as they write, read only when a report names a place.
//
// Phase 1 notes the input position at each line start of text 1: the file and the byte offset
// there. A run does that only when asked (recordLines): one entry per line costs a large script
// its pages, so the native tool runs phase 1 a second time, recording, only when a report needs
// the lines (replayTexts in parse_pass.h). Phase 3 notes each place where its reading jumps (a
// use's value, an argument, the end of either, a skipped definition or branch): the text-1 position
// it reads from, and for text read out of a define's value the use in text 1 that led there and the
// define's name. So the map grows per line and per use, never per byte, and recording writes
// nothing into the texts.
//
// Between two entries a text is a filtered copy of what the entry points at (blanks and comments
// dropped, markers planted), so a position inside the run is found by walking both in step; only
// the report does that walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "text/working_buffer.h"

namespace qf {

// Hands the report the bytes of a source file as the phases read them.
class SourceFiles {
 public:
  virtual ~SourceFiles() = default;
  // The bytes of the file the map calls `name` (its index `file`); false when they are gone.
  virtual bool read(std::uint32_t file, const std::string& name,
                    std::vector<std::uint8_t>& bytes) = 0;
};

// A place in a source file, ready to print.
struct SourceLocation {
  std::int32_t file = -1;    // index of the map's file; -1: no place was found
  std::string fileName;      // its name, as the map holds it
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes
  std::uint32_t width = 1;   // bytes to mark from the column on, within the line
  std::string lineText;      // the source line, without its line end
  bool exact = true;         // false: the text at fault was written by a phase; this is the
                             // nearest source line
};

// One entry of an error as the report names it.
struct SourceDiagnosis {
  SourceLocation place;       // for text out of an expansion: the use that led there
  std::string defineName;     // non-empty: the text came out of this define's expansion
  SourceLocation definition;  // where in that define's value (or text macro's body) it lies
};

// An append-only list in fixed chunks: growing never copies, and only the chunks written get
// their pages touched. One entry per line of a large script would otherwise be a vector that
// reallocates, copies and faults in fresh pages on every doubling.
template <typename Entry>
class EntryLog {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  Entry& back() { return at(size_ - 1); }
  void pop_back() { --size_; }
  void push_back(const Entry& entry) {
    if (size_ == chunks_.size() * kChunk)
      chunks_.push_back(std::unique_ptr<Entry[]>(new Entry[kChunk]));
    at(size_) = entry;
    ++size_;
  }
  const Entry& operator[](std::size_t index) const {
    return chunks_[index / kChunk][index % kChunk];
  }
  // The index of the last entry whose `text` is at most `position`, or size() when none is.
  std::size_t lastAtOrBefore(Position position) const {
    std::size_t low = 0;
    std::size_t high = size_;  // entries [low, high) are unknown; before low: text <= position
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if ((*this)[middle].text <= position) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low == 0 ? size_ : low - 1;
  }

 private:
  static constexpr std::size_t kChunk = 4096;
  Entry& at(std::size_t index) { return chunks_[index / kChunk][index % kChunk]; }

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::size_t size_ = 0;
};

class SourceMap {
 public:
  // Source files: the script first, then each included file as phase 1 opens it.
  std::uint32_t addFile(std::string name);
  const std::string& fileName(std::uint32_t file) const { return files_[file]; }
  std::size_t fileCount() const { return files_.size(); }

  // Whether phase 1 notes its lines (see above).
  void setRecordLines(bool record) { recordLines_ = record; }
  bool recordsLines() const { return recordLines_; }
  // Takes the lines another map's phase 1 noted over the same script.
  void adoptLines(SourceMap& other) {
    lines_ = std::move(other.lines_);
    text1Start_ = other.text1Start_;
  }
  // Keeps a copy of text 1 as phases 1 and 2 left it, from `start` on: the pass gives text 1's
  // pages back before phase 4, and a report reads text 1 from here instead.
  void keepText1(Position start, const std::uint8_t* bytes, std::size_t length);
  // Keeps a copy of text 2 as phase 3 wrote it, from the same script once more: phase 4 rewrites
  // text 2 where it reads it and may write text 3 over its start, and a report reads text 2 from
  // here instead. Kept only when it is as long as the pass's text 2.
  void keepText2(const std::uint8_t* bytes, std::size_t length);

  // Phase 1: text 1 starts at `start`; from `text1` on it comes from `file` at `offset`.
  void beginText1(Position start) {
    text1Start_ = start;
    if (recordLines_) lines_.clear();
  }
  // Text taken back from text 1 takes its entries with it.
  void noteLine(Position text1, std::uint32_t file, std::uint32_t offset) {
    while (!lines_.empty() && lines_.back().text >= text1) lines_.pop_back();
    lines_.push_back(LineEntry{text1, file, offset});
  }

  // Phase 3: text 2 starts at `start`; from `text2` on it is read from text 1 at `from`
  // (kNoPosition: from text outside text 1), inside the expansion of the use at `use` of the
  // define named at `name` (both kNoPosition outside an expansion).
  void beginText2(Position start) {
    text2Start_ = start;
    runs_.clear();
  }
  void noteRun(Position text2, Position from, Position use, Position name) {
    if (!runs_.empty() && runs_.back().text == text2) {
      runs_.back() = RunEntry{text2, from, use, name};
    } else {
      runs_.push_back(RunEntry{text2, from, use, name});
    }
  }
  // Text 2 ends here: positions from it on belong to no mapped text.
  void endText2(Position end) { text2End_ = end; }

  // The source place of an error entry, read against the buffer the phases wrote.
  SourceDiagnosis diagnose(const ErrorEntry& entry, const std::uint8_t* buffer,
                           SourceFiles& files) const;

 private:
  struct LineEntry {
    Position text;
    std::uint32_t file;
    std::uint32_t offset;
  };
  struct RunEntry {
    Position text;
    Position from;
    Position use;
    Position name;
  };
  struct FileCache;
  struct Place {
    std::int32_t file = -1;  // -1: none
    std::uint32_t offset = 0;
  };

  // Text 1's byte at `position`: from the kept copy when there is one.
  const std::uint8_t* text1At(Position position, const std::uint8_t* buffer) const {
    return text1Copy_.empty() ? buffer + position
                              : text1Copy_.data() + (position - text1CopyStart_);
  }

  // Text 2's byte at `position`: from the kept copy when there is one.
  const std::uint8_t* text2At(Position position, const std::uint8_t* buffer) const {
    return text2Copy_.empty() ? buffer + position : text2Copy_.data() + (position - text2Start_);
  }

  // `start`: the place where an offending text starts (blanks the phase dropped before it are
  // passed over); otherwise where one ends.
  Place placeOfText1(Position position, bool start, const std::uint8_t* buffer,
                     FileCache& cache) const;
  Place placeOf(Position position, bool start, const std::uint8_t* buffer, FileCache& cache) const;
  Position text1OfText2(Position position, const RunEntry& run, const std::uint8_t* buffer) const;
  SourceLocation locate(Place start, Place end, std::uint32_t width, FileCache& cache) const;
  SourceLocation locateInFile(std::uint32_t file, std::uint32_t offset, std::uint32_t width,
                              FileCache& cache) const;

  std::vector<std::string> files_;
  EntryLog<LineEntry> lines_;
  EntryLog<RunEntry> runs_;
  bool recordLines_ = false;
  std::vector<std::uint8_t> text1Copy_;  // zero bytes behind it, for reads that run on
  Position text1CopyStart_ = 0;
  std::vector<std::uint8_t> text2Copy_;  // zero bytes behind it, for reads that run on
  Position text1Start_ = kNoPosition;
  Position text2Start_ = kNoPosition;
  Position text2End_ = kNoPosition;
};

}  // namespace qf
