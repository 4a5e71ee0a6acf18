// Parse phase 1, the preprocessor: reads the script (and the files it includes) once and writes
// text 1 behind it in the working buffer, with comments removed, blanks reduced, literals
// normalised, and braces, directives, text macros and regions turned into marker bytes.
//
// The scanner: one object per run, shared by the files of this folder. scanner.cpp holds
// the frame, the line structure and the character loop; directives.cpp, includes.cpp,
// text_macros.cpp, regions.cpp and debug_lines.cpp hold the line-start constructs.
//
// Invariants:
// - The input is the script in the working buffer or an included file's buffer. Every input
//   ends at inputEnd_ with a byte that stops every keyword match (a NUL for the script, the end
//   marker 01 'r' for an included file), and every loop that runs ahead stops at inputEnd_.
// - Text 1 grows only at out_; every byte from out_ on is zero. Bytes taken back (a CR LF before
//   a block opens, the "//! " of a text-macro line) are zeroed again.
// - The block stack holds positions of block-open markers whose link is still zero, above zero
//   entries: one for the script, one for each open included file.
// - Before each construct the room check makes sure that the rest of the current input, copied
//   one to one, plus a margin for the largest construct, still fits in the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/parse_environment.h"
#include "core/source_notes.h"
#include "preprocessor/guard_list.h"
#include "preprocessor/include_stack.h"
#include "preprocessor/region_table.h"
#include "text/byte_scan.h"
#include "text/char_class.h"
#include "text/keyword_lines.h"
#include "text/working_buffer.h"

namespace qf {

struct PreprocessorSettings {
  bool debug = false;  // keep the statements of `debug` lines instead of dropping the lines
};

struct Text1 {
  Position start = 0;  // first byte of text 1: 4 bytes behind the script
  Position end = 0;    // after its last byte; the next text starts 4 bytes behind it
};

// Runs phase 1 over the script of `scriptSize` bytes at `scriptStart`. Fills `regions` with the
// pass-through regions and rewinds it. Throws CriticalError with the display start at text 1 on any
// error of the phase, also when text 1 would outgrow the buffer. The script's bytes may be
// rewritten ahead of the scan (line continuations, text-macro lines); region texts are never
// touched. With `keywordLines`, fills it with the lines the define phase has to test.
Text1 preprocess(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
                 const PreprocessorSettings& settings, const ParseEnvironment& environment,
                 RegionTable& regions, KeywordLines* keywordLines = nullptr);

}  // namespace qf

namespace qf::preprocessor {

// What comes after a construct.
enum class Next {
  kCharacters,            // the character loop goes on at the input position
  kLineStart,             // a line end was taken: run the line start
  kLineStartAfterPrefix,  // "//! " was just written: run the line start for a text-macro line
  kLineStartAgain,        // run the line start again on the rest, as it was entered
  kEndOfText,
};

// Counted characters a string may hold, its closing quote included, is one less than this.
inline constexpr std::size_t kStringBudget = 2048;
// Bytes one construct may write beyond the input it consumes (a string's lone line ends each
// grow by one, so the budget bounds it).
inline constexpr std::size_t kRoomMargin = kStringBudget + 256;

class Scanner {
 public:
  Scanner(WorkingBuffer& buffer, Position scriptStart, std::uint32_t scriptSize,
          const PreprocessorSettings& settings, const ParseEnvironment& environment,
          RegionTable& regions, KeywordLines* keywordLines);

  Text1 run();

 private:
  // scanner.cpp: line structure and character loop.
  [[gnu::always_inline]] inline void lineStart(bool afterPrefix);
  [[gnu::always_inline]] inline Next characterLoop();
  void endOfLine();
  [[gnu::always_inline]] inline void takeLineEnd();
  void copyPlainRun();
  void rawcodeLiteral();
  void skipLineComment();
  void skipBlockComment();
  void dollar();
  void lineContinuation();
  void openBraceBlock();
  void stringLiteral();
  void endOfText();
  Next leadByte();
  [[noreturn]] void badByte();

  // Blocks shared by braces, conditional directives and text macros.
  void openBlock();
  // Pops the innermost block (error [04] at a zero entry) and writes its close-marker line,
  // after a line break of its own when lineBreakFirst is set and text 1 does not end with one.
  void closeBlock(bool lineBreakFirst);

  // directives.cpp
  Next directiveLine();
  [[noreturn]] void defineInConditionalBlock(std::uint8_t* define);

  // includes.cpp
  Next includeLine();
  Next guardLine();
  void endIncludedFile();
  [[noreturn]] void failShowingIncludeLine(const char* message, const std::uint8_t* lineEnd);

  // text_macros.cpp
  Next textMacroHeader();
  Next textMacroEnd();
  Next textMacroCall();
  bool rewriteHeaderLine(std::uint8_t* rest);
  void rewriteCallLine(std::uint8_t* rest);
  void headerTakes();
  void headerComma();
  void headerLineEnd(bool withParameters);

  // regions.cpp, debug_lines.cpp
  Next regionLine();
  Next debugLine();
  std::uint8_t* debugStatementEnd(std::uint8_t* at) const;

  // Input helpers.
  std::uint8_t* lineEndOf(std::uint8_t* at) const;  // first CR or LF from `at`, or inputEnd_
  // Through a local pointer: a byte read could alias the member, which would make the compiler
  // store and reload it for every blank. Indentation by spaces goes four at a time: every input
  // is followed by at least four readable bytes (the working buffer's zeros, or the end marker
  // and NULs behind an included file).
  void skipBlanks() { in_ = pastBlanks(in_); }

  // Output helpers.
  Position positionOf(const std::uint8_t* at) const { return static_cast<Position>(at - base_); }
  void put(std::uint8_t byte) { *out_++ = byte; }
  template <std::size_t N>
  void putText(const char (&text)[N]) {
    for (std::size_t i = 0; i + 1 < N; ++i) out_[i] = static_cast<std::uint8_t>(text[i]);
    out_ += N - 1;
  }
  void putBytes(const std::uint8_t* from, std::size_t length);
  void putLineBreak() {
    out_[0] = '\r';
    out_[1] = '\n';
    out_ += 2;
  }
  bool endsWithLineBreak() const { return out_[-1] == '\n' && out_[-2] == '\r'; }
  // Whether what comes next starts a line of text 1: behind a CR LF, behind a block-open marker
  // (whose zero link is its last byte), or at the start (the gap before text 1 is zero).
  bool atLineStartOfText1() const { return endsWithLineBreak() || out_[-1] == 0; }
  void unwrite(std::size_t count);
  // The source map learns that text 1 from out_ on comes from the input at in_.
  void noteInput() {
    if (noteLines_) {
      map_->noteLine(positionOf(out_), includes_.file(),
                     static_cast<std::uint32_t>(in_ - inputBegin_));
    }
  }

  // The keyword-line list: the line start at out_ is noted (its first letter is one of the
  // keywords'); a construct that can start a line of text 1 some other way makes the list
  // incomplete.
  void noteKeywordLine() {
    if (keywordLines_) keywordLines_->starts.push_back(positionOf(out_));
  }
  // Where a line goes on after a construct that wrote nothing but a marker (a block comment
  // wrote nothing; a brace's marker starts a line): the rest is noted when text 1 stands at a
  // line start, as at the line's own start.
  void noteKeywordLineAfterMarker() {
    if (kKeywordLineLetters[*pastBlanks(in_)] && atLineStartOfText1()) noteKeywordLine();
  }
  void keywordLinesIncomplete() {
    if (keywordLines_) keywordLines_->complete = false;
  }

  // Room and errors.
  // The room check asks whether out_ + (inputEnd_ - in_) + kRoomMargin reaches the buffer's
  // end, as out_ - in_ against a bound that changes only with the input's end (noteInputEnd).
  // Addresses as integers: an included file's input lies outside the working buffer.
  void checkRoom() {
    if (address(out_) - address(in_) >= roomBound_) {
      outOfRoom(static_cast<std::size_t>(inputEnd_ - in_) + kRoomMargin);
    }
  }
  void noteInputEnd() {
    roomBound_ =
        address(base_ + bufferSize_) - static_cast<std::intptr_t>(kRoomMargin) - address(inputEnd_);
  }
  static std::intptr_t address(const std::uint8_t* at) {
    return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(at));
  }
  void ensureRoom(std::size_t bytes) {
    if (positionOf(out_) + bytes >= bufferSize_) outOfRoom(bytes);
  }
  [[noreturn]] void outOfRoom(std::size_t bytes);
  // With `input`, the offending bytes were read there in the current input; otherwise the report
  // finds their source through the span in text 1.
  [[noreturn]] void fail(const char* message, const std::uint8_t* spanStart,
                         const std::uint8_t* spanEnd, const std::uint8_t* input = nullptr) const;
  // Writes [from, to) at the end of text 1 and fails with that as the span.
  [[noreturn]] void failShowing(const char* message, const std::uint8_t* from,
                                const std::uint8_t* to);

  WorkingBuffer& buffer_;
  std::uint8_t* const base_;      // the working buffer's first byte
  const std::size_t bufferSize_;  // its size: text 1 and a zero byte must stay below it
  const PreprocessorSettings& settings_;
  const ParseEnvironment& environment_;
  RegionTable& regions_;

  std::uint8_t* in_;               // current input byte
  std::uint8_t* inputBegin_;       // first byte of the current input
  std::uint8_t* inputEnd_;         // the NUL or end marker that ends the current input
  std::uint8_t* lineBegin_;        // first byte of the current input line, for spans of whole lines
  std::uint8_t* const textStart_;  // first byte of text 1
  std::uint8_t* out_;              // end of text 1 so far
  std::intptr_t roomBound_ = 0;    // see checkRoom
  // A CR LF that ends here closes a marker line (block close, region) and must stay.
  const std::uint8_t* protectedLineEnd_ = nullptr;
  bool pendingBlock_ = false;  // a conditional directive asks the next line end to open a block
  std::size_t conditionalDepth_ = 0;  // open #if chains; defines are refused while above zero

  SourceNotes* const map_;  // learns the included files, and the lines when noteLines_; may be null
  const bool noteLines_;    // note where each line of text 1 comes from
  KeywordLines* const keywordLines_;  // may be null

  std::vector<Position> blocks_;  // the block stack
  IncludeStack includes_;         // the included files open, and the current input's file
  GuardList guards_;
};

}  // namespace qf::preprocessor
