// What the parse phases note as they write, for the source map (parse/source_map.h) to read
// when a report names a place: the source files, where each line of text 1 came from, and where
// each run of text 2 was read from. A contract of the core, so that the phases can write the
// notes without knowing the map that reads them.
//
// Phase 1 notes the input position at each line start of text 1: the file and the byte offset
// there. A run does that only when asked (recordLines): one entry per line costs a large script
// its pages, so the native tool runs phase 1 a second time, recording, only when a report needs
// the lines (replayTexts in parse/parse_pass.h). Phase 3 notes each place where its reading jumps
// (a use's value, an argument, the end of either, a skipped definition or branch): the text-1
// position it reads from, and for text read out of a define's value the use in text 1 that led
// there and the define's name. Phase 4, only when asked (recordText3), notes at each line it
// reads from text 2 how far text 3 has got, and moves those notes with a function's statements
// when its declarations go in front of them. So the notes grow per line and per use, never per
// byte, and noting writes nothing into the texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/error_record.h"
#include "text/working_buffer.h"

namespace qf {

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
  Entry& operator[](std::size_t index) { return at(index); }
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

class SourceNotes {
 public:
  // Source files: the script first, then each included file as phase 1 opens it.
  std::uint32_t addFile(std::string name);
  const std::string& fileName(std::uint32_t file) const { return files_[file]; }
  std::size_t fileCount() const { return files_.size(); }

  // Whether phase 1 notes its lines (see above).
  void setRecordLines(bool record) { recordLines_ = record; }
  bool recordsLines() const { return recordLines_; }
  // Takes the lines that phase 1 noted into `other` over the same script.
  void adoptLines(SourceNotes& other) {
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

  // Phase 4: whether it notes where each line of text 3 was written from. Only a check of the
  // translation reads that (driver/jass_check.h), so a run notes it only when asked.
  void setRecordText3(bool record) { recordText3_ = record; }
  bool recordsText3() const { return recordText3_; }
  void beginText3() { text3Lines_.clear(); }
  // From `text3` on (an offset from text 3's start) text 3 was written from the line of text 2
  // at `from`.
  void noteText3(Position text3, Position from) {
    if (!text3Lines_.empty() && text3Lines_.back().text == text3) {
      text3Lines_.back().from = from;
    } else {
      text3Lines_.push_back(Text3Entry{text3, from});
    }
  }
  // Text 3 from offset `from` on moved `by` bytes towards its end: a function's declarations
  // went in front of its statements. Those are the function's own entries, the last ones.
  void shiftText3(Position from, Position by) {
    for (std::size_t index = text3Lines_.size(); index-- > 0;) {
      Text3Entry& entry = text3Lines_[index];
      if (entry.text < from) return;
      entry.text += by;
    }
  }
  // The position in text 2 that the byte of text 3 at `offset` was written from; kNoPosition
  // when phase 4 noted nothing before it.
  Position text2OfText3(Position offset) const {
    const std::size_t index = text3Lines_.lastAtOrBefore(offset);
    return index == text3Lines_.size() ? kNoPosition : text3Lines_[index].from;
  }

 protected:
  // Read by the source map.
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
  struct Text3Entry {
    Position text;  // an offset from text 3's start
    Position from;  // the start of the line of text 2 it was written from
  };
  std::vector<std::string> files_;
  EntryLog<LineEntry> lines_;
  EntryLog<RunEntry> runs_;
  EntryLog<Text3Entry> text3Lines_;
  bool recordLines_ = false;
  bool recordText3_ = false;
  std::vector<std::uint8_t> text1Copy_;  // zero bytes behind it, for reads that run on
  Position text1CopyStart_ = 0;
  std::vector<std::uint8_t> text2Copy_;  // zero bytes behind it, for reads that run on
  Position text1Start_ = kNoPosition;
  Position text2Start_ = kNoPosition;
  Position text2End_ = kNoPosition;
};

}  // namespace qf
