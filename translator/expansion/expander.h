// Parse phase 3: copies the marked text 1 into text 2, 4 bytes behind it, replacing every use of
// a define by its value with the arguments put in for the parameters; carries out setdef and
// undef in text order, decides conditional blocks, raises #error, builds format blocks, and
// relinks the block markers of the copy for phase 4.
//
// The sweep: one object per run, shared by the files of this folder that handle its constructs.
// expander.cpp holds the entry, the sweep, the copy rules and the block markers;
// define_uses.cpp the lookup of uses, argument reading and when frames open and end (their state
// is an ExpansionStack, expansion_stack.h); text_order.cpp the
// definitions, setdef and undef met in the text; conditionals.cpp the conditional blocks and
// #error; format_blocks.cpp the format blocks.
//
// Re-entered text. A value may be read again while an earlier reading of it is not done (a define
// used inside its own argument, as in F(F(1))); its uses then meet the argument end bytes that
// the earlier reading wrote. Argument scans see such a byte as the byte it replaced, except at
// the end of the argument being read, which stays a boundary.
//
// Reading. The read position in_ moves through text 1, through define values (in text 1 or in
// the table's value texts), through arguments, and through a format block's result. A use pushes
// an expansion frame holding where reading resumes and the use's arguments, and moves in_ to the
// value; the value terminator pops it. A parameter marker pushes an argument frame and moves in_
// to the argument; the argument end byte 0x04, written over the argument's terminator while the
// use is expanded, pops it. Frames live in stack_, a stack of our own with a fixed bound: a
// define that reaches itself again never ends, and is reported when the bound is met.
//
// Owners. Parameter markers in a text stand for the arguments of the frame whose value the text
// belongs to: owner_ is that frame (or kNoOwner in text 1 and in a format result). An argument
// remembers the owner of the text it lies in, so a parameter marker inside an argument (in angle
// brackets, in string-argument quotes, after other text) stands for the enclosing define's
// argument wherever the argument is copied.
//
// Writing. out_ writes text 2 in the working buffer, or a condition or a format template into a
// scratch buffer of its own; every write makes room first: text 2 stops with the working
// buffer's error [20], a scratch buffer grows. targets_ keeps the outputs switched away from.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/error_record.h"
#include "core/parse_environment.h"
#include "core/source_notes.h"
#include "defines/define_sweep.h"
#include "defines/define_table.h"
#include "expansion/define_lookup.h"
#include "expansion/expansion_stack.h"
#include "text/working_buffer.h"

namespace qf {

struct ExpandedText {
  Position start = 0;  // text 2: 4 bytes behind the NUL of the marked text 1, or where asked
  Position end = 0;    // after its last byte; four zero bytes follow
};

// Runs phase 3 over the text phase 2 marked, with its table (whose values setdef and undef
// change). WEATHER_ON_MARS takes
// its bit from `random` (0 without one). Throws CriticalError, shown against text 1, with every
// argument terminator it had replaced put back.
// `map`, when given, learns where each run of text 2 is read from. `at`, when given, is where
// text 2 starts instead: behind text 1's gap, with every byte from there on free to overwrite
// (it may hold old bytes).
ExpandedText expandDefines(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table,
                           RandomBit* random, SourceNotes* map = nullptr,
                           Position at = kNoPosition);

}  // namespace qf

namespace qf::expansion {

// Arguments one use may pass.
inline constexpr std::uint32_t kArgumentLimit = 74;

// A scratch area that reads as zero wherever nothing was written. It comes from calloc, which
// hands out a large block as fresh zero pages: a run that never fills a condition or a format
// block never touches the area's pages, where filling a vector with zeros would write them all.
class ZeroedArea {
 public:
  explicit ZeroedArea(std::size_t size)
      : bytes_(static_cast<std::uint8_t*>(std::calloc(size, 1))), size_(size) {
    if (bytes_ == nullptr) throw std::bad_alloc();
  }
  ~ZeroedArea() { std::free(bytes_); }
  ZeroedArea(const ZeroedArea&) = delete;
  ZeroedArea& operator=(const ZeroedArea&) = delete;

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Grows to `size` bytes; the new ones are zero.
  void grow(std::size_t size) {
    auto* grown = static_cast<std::uint8_t*>(std::realloc(bytes_, size));
    if (grown == nullptr) throw std::bad_alloc();
    std::memset(grown + size_, 0, size - size_);
    bytes_ = grown;
    size_ = size;
  }

 private:
  std::uint8_t* bytes_;
  std::size_t size_;
};

class Expander {
 public:
  // `at`: where text 2 starts (see expandDefines).
  Expander(WorkingBuffer& buffer, const MarkedText& text, DefineTable& table, RandomBit* random,
           SourceNotes* map, Position at);

  ExpandedText run();

 private:
  static constexpr std::int32_t kNoOwner = -1;

  enum class Target { kText2, kCondition, kTemplate };
  enum class FormatState { kIdle, kCollecting, kReadingResult };

  struct SavedTarget {
    Target target;
    std::size_t offset;  // of out_ from the target's start
  };

  // expander.cpp
  void sweep();
  void copyRun();
  void copyByte();
  void copyString();
  void space();
  void leadMarker();
  std::uint8_t* putMarkerWithoutLink();
  void copyBlockOpen();
  void copyBlockClose();
  void highByte();
  void optionalUse();
  void copyStringOfValue(const std::uint8_t* from, const std::uint8_t* to, std::int32_t owner,
                         int depth);
  void putArgumentText(std::uint32_t number, std::int32_t owner, int depth);
  bool endOfText();
  void noteRun();
  void put(std::uint8_t byte);
  void putBytes(const void* bytes, std::size_t length);
  void ensureRoom(std::size_t bytes) {
    if (static_cast<std::size_t>(outLimit_ - out_) < bytes) growOutput(bytes);
  }
  void growOutput(std::size_t bytes);
  void switchTarget(Target target);
  void restoreTarget();
  std::uint8_t* targetBegin(Target target);

  // define_uses.cpp
  bool tryUse();
  std::uint8_t* readArguments(std::uint32_t& record, std::uint8_t* open);
  std::uint8_t* closingDelimiter(std::uint8_t* at, std::uint8_t open, std::uint8_t close);
  std::uint8_t* plainArgumentEnd(std::uint8_t* at);
  std::uint8_t byteSeenThrough(const std::uint8_t* at, const std::uint8_t* argument);
  void pushFrame(const Frame& frame);
  void valueEnd();
  void parameter();
  void argumentEnd();
  [[noreturn]] void failNestingTooDeep(std::uint32_t record);

  // text_order.cpp
  void skipSingleLineDefinition();
  void skipDefineBlock();
  void setdef();
  void undef();

  // conditionals.cpp
  void conditional();
  void conditionEnd();
  void takeBranch(std::uint8_t* conditionEnd, const std::uint8_t* header);
  void skipBranch();
  std::uint8_t* conditionEndOf(std::uint8_t* header) const;
  std::uint8_t* branchCloseOf(std::uint8_t* open, const std::uint8_t* header);
  [[noreturn]] void failIncorrectInstruction(const std::uint8_t* header);

  // format_blocks.cpp
  void formatStart();
  void formatEnd();
  void jump();

  // Positions and errors.
  bool inBuffer(const std::uint8_t* at) const;
  bool inText1(const std::uint8_t* at) const;
  Position positionOf(const std::uint8_t* at) const { return static_cast<Position>(at - base_); }
  // The position for the scope rule: in the buffer, or kOutsideText.
  Position scopePosition(const std::uint8_t* at) const {
    return inBuffer(at) ? positionOf(at) : kOutsideText;
  }
  std::uint8_t* lineEndOf(std::uint8_t* at) const;
  // Fails with the span [start, end) when it lies in text 1, else with the nearest place in text 1
  // that led there (the use being expanded). Puts every argument terminator back first.
  [[noreturn]] void fail(const char* message, const std::uint8_t* start, const std::uint8_t* end);

  WorkingBuffer& buffer_;
  std::uint8_t* const base_;
  std::uint8_t* const textStart_;  // text 1
  std::uint8_t* const textEnd_;    // its terminating NUL
  std::uint8_t* const outputStart_;
  std::uint8_t* const outputLimit_;  // text 2 may not reach it
  DefineTable& table_;
  DefineLookup lookup_;
  RandomBit* const random_;
  SourceNotes* const map_;  // learns where each run of text 2 is read from; may be null

  std::uint8_t* in_;
  std::int32_t owner_ = kNoOwner;
  bool lookupPoint_ = true;  // in_ does not continue a word
  std::uint8_t* out_;
  std::uint8_t* outLimit_;
  Target target_ = Target::kText2;
  std::vector<SavedTarget> targets_;
  // How copyRun takes a byte: one table for the bytes it copies as they are (1, else 0), looked
  // up four at a time, and one for what it does at any other byte.
  enum RunClass : std::uint8_t {
    kRunStop,       // a byte with a case of its own in the sweep
    kRunNameStart,  // an identifier character that a name may start with
    kRunCopied,     // a plain byte or an identifier character that no name starts with
    kRunBlank,      // a space: kept inside the stretch when space() would keep it
  };
  std::array<std::uint8_t, 256> copiedAsIs_{};
  std::array<std::uint8_t, 256> runClass_{};

  ExpansionStack stack_;  // the frames, their arguments and the terminators they replaced

  std::uint32_t counter_ = 0;  // COUNTER's next value

  ZeroedArea condition_;  // [0] is a zero byte: "the last byte written" at the start
  const std::uint8_t* conditionHeader_ = nullptr;

  ZeroedArea template_;  // [0] is a zero byte, as for condition_
  std::vector<std::uint8_t> result_;
  FormatState formatState_ = FormatState::kIdle;
  const std::uint8_t* formatStartAt_ = nullptr;  // the `!@@s`, for error spans
  std::uint8_t* formatReturn_ = nullptr;         // after the `!@@e`
  std::int32_t formatReturnOwner_ = kNoOwner;
  const std::uint8_t* jumpAt_ = nullptr;  // the jump marker that ends the result
};

}  // namespace qf::expansion
