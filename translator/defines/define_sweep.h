// Parse phase 2: collects every definition of text 1 into the define table before anything is
// expanded, and marks text 1 in place so that phase 3 can pass over the definitions, apply setdef
// and undef in text order and substitute parameters.
//
// The sweep over text 1: one object per run, shared by the files of this folder that handle its
// constructs. define_sweep.cpp holds the entry, the line sweep, scopes and undef lines;
// definitions.cpp the define lines and blocks, single definitions and setdef lines; enums.cpp
// the enum lines and blocks; parameters.cpp the parameter markers in values.
//
// Invariants:
// - The sweep stands at a line start, or right after a block-open marker, whenever it tests for
//   a keyword. Every scan that runs ahead steps over linked units (text_scan.h) and string
//   literals, and stops at the NUL at end_.
// - Text 1 keeps its length. Only a definition on the last line, which has no CR LF to write
//   its terminators over, writes them over the NUL at end_ and the zero byte after it; end_
//   then moves behind them.
// - openScopes_ holds the scope and library blocks whose closing keyword has not been met, the
//   innermost last; currentScope_ is the number of the innermost one, 0 outside all.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "core/parse_environment.h"
#include "defines/define_table.h"
#include "defines/predefined.h"
#include "text/char_class.h"
#include "text/keyword_lines.h"
#include "text/markers.h"
#include "text/working_buffer.h"

namespace qf {

struct MarkedText {
  Position start = 0;  // text 1
  Position end = 0;    // its terminating NUL; phase 3 writes 4 bytes behind it
};

// Runs phase 2 over text 1 at [textStart, textEnd) (a NUL at textEnd): enters the predefined
// defines with the local
// time from `clock` (all zero without one), sweeps the text and finishes the table. Text 1 keeps
// its length, except that a definition on a last line without a line end gains the one or two
// terminator bytes it needs. Throws CriticalError, shown against text 1.
//
// With a complete list of `lines` from phase 1, only those lines are tested for keywords.
MarkedText buildDefineTable(WorkingBuffer& buffer, Position textStart, Position textEnd,
                            const PredefinedSettings& settings, Clock* clock, DefineTable& table,
                            const KeywordLines* lines = nullptr);

}  // namespace qf

namespace qf::defines {

class DefineSweep {
 public:
  DefineSweep(WorkingBuffer& buffer, Position textStart, Position textEnd, DefineTable& table);

  // Sweeps the whole text. Throws CriticalError on the first error.
  void run();
  // The same, testing for keywords only at the listed line starts (ascending) and at the close
  // lines that scope headers write on the way: what run() does, as long as the list holds every
  // line start run() would meet at one of the keywords' first letters.
  void runOnLines(const std::vector<Position>& starts);
  // The first line start that run() would test for a keyword, beginning with one of their
  // letters, that `starts` does not hold; null when there is none. Reads the text only.
  const std::uint8_t* firstUnlistedLine(const std::vector<Position>& starts);
  Position end() const { return positionOf(end_); }

 private:
  struct OpenScope {
    std::int32_t number;
    std::int32_t enclosing;
    const std::uint8_t* header;     // the keyword
    const std::uint8_t* headerEnd;  // where the header line ends
  };
  struct NamedCounter {
    const std::uint8_t* name;  // the text of enum(NAME), up to its `)`
    std::uint32_t length;
    std::uint32_t value;
  };
  // What one definition left: its name and value, parameter count, and where the sweep goes on.
  struct Definition {
    const std::uint8_t* name;
    std::uint32_t nameLength;
    std::uint8_t* value;
    std::uint32_t parameters;
    bool isPrivate;
    std::uint8_t* next;
  };

  // define_sweep.cpp
  std::uint8_t* lineStart(std::uint8_t* at);
  // The construct at a line start that begins with a keyword; null when none does.
  std::uint8_t* keywordLine(std::uint8_t* at);
  std::uint8_t* passOver(std::uint8_t* at);
  std::uint8_t* scopeHeader(std::uint8_t* keyword, std::size_t length, bool library);
  std::uint8_t* scopeEnd(std::uint8_t* keyword, std::size_t length);
  std::uint8_t* undefLine(std::uint8_t* keyword);
  void endOfText();

  // definitions.cpp
  std::uint8_t* defineLine(std::uint8_t* keyword);
  std::uint8_t* defineBlock(std::uint8_t* keyword, std::uint8_t* at, std::uint8_t* braceClose);
  std::uint8_t* singleDefine(std::uint8_t* at);
  std::uint8_t* setdefLine(std::uint8_t* keyword);
  Definition definition(std::uint8_t* at, bool allowPrivate);
  std::uint8_t* parameterList(std::uint8_t* at, std::uint32_t& count);
  void valuePart(std::uint8_t* at, Definition& definition);

  // enums.cpp
  std::uint8_t* enumLine(std::uint8_t* keyword);
  std::uint8_t* enumBlock(std::uint8_t* keyword, std::uint8_t* at, std::uint8_t* braceClose,
                          NamedCounter& counter);
  std::uint8_t* enumItems(std::uint8_t* at, NamedCounter& counter);
  NamedCounter& namedCounter(const std::uint8_t* name, std::uint32_t length);

  // parameters.cpp
  void markParameters(const std::uint8_t* list, std::uint32_t count, std::uint8_t* value,
                      const std::uint8_t* valueEnd);
  void markParameter(const std::uint8_t* name, std::uint32_t number, std::uint8_t* value,
                     const std::uint8_t* valueEnd);

  // Helpers.
  Position positionOf(const std::uint8_t* at) const { return static_cast<Position>(at - base_); }
  static bool isCrLf(const std::uint8_t* at) { return at[0] == '\r' && at[1] == '\n'; }
  // A line end: CR LF, or the end of the text.
  bool atLineEnd(const std::uint8_t* at) const { return isCrLf(at) || at == end_; }
  static bool isBlockOpen(const std::uint8_t* at) {
    return at[0] == marker::kLead && at[1] == marker::kBlockOpen;
  }
  // The close marker that the block-open marker at `open` links to.
  std::uint8_t* closeOf(std::uint8_t* open) const;
  // Writes `first` over the CR (or the NUL that ends the text) at `at` and `second` over the
  // byte after it; returns the position after both.
  std::uint8_t* terminateLine(std::uint8_t* at, std::uint8_t first, std::uint8_t second);
  // Writes `byte` over the CR (or the NUL that ends the text) at `at`; returns the next line's
  // start.
  std::uint8_t* terminateAtLineEnd(std::uint8_t* at, std::uint8_t byte);
  // The CR of the line end (or the end of the text, or the block-open marker) that ends the line
  // at `at`, passing over strings and linked units.
  std::uint8_t* lineEndOf(std::uint8_t* at) const;
  static void mark(std::uint8_t* at, std::uint8_t kind) {
    at[0] = marker::kLead;
    at[1] = kind;
  }
  [[noreturn]] void fail(const char* message, const std::uint8_t* start,
                         const std::uint8_t* end) const;

  WorkingBuffer& buffer_;
  std::uint8_t* const base_;
  std::uint8_t* const textStart_;
  std::uint8_t* end_;  // the NUL that ends text 1
  DefineTable& table_;
  std::int32_t currentScope_ = kScopeGlobal;
  std::vector<OpenScope> openScopes_;
  // For runOnLines: the close lines that scope headers turned into closing keywords and the
  // sweep has not met yet, the nearest last (scopes nest, so that is the innermost).
  bool fromList_ = false;
  std::vector<Position> scopeCloses_;
  NamedCounter unnamedCounter_{nullptr, 0, 0};
  std::deque<NamedCounter> namedCounters_;  // references stay valid as it grows
};

}  // namespace qf::defines
