// The state of the expansions under way in phase 3: the frames (a use's value or an argument
// being read), the arguments of the uses, and the argument terminators written over while a use
// is expanded, with the bytes they replaced. The Expander decides when a frame opens and ends;
// this keeps the stacks in step and every replaced byte on record, so that each goes back when its
// use ends or the run fails.
//
// A use never copies its value or its arguments. Each argument is delimited in the text where it
// stands by writing the argument end byte 0x04 over its terminator (`,`, `)`, `>` or the closing
// string-argument quote) and remembering the byte.
//
// Re-entered text is read again while its earlier readings still hold their end bytes, so a
// define that reaches itself through its arguments meets the same argument lists once per frame.
// Once a scan meets such a byte, the restores are indexed by terminator and by argument start:
// seeing through an end byte and finding an argument end that an active reading already found
// then cost the same whatever the length of the argument or the depth of the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "defines/define_table.h"
#include "text/markers.h"

namespace qf::expansion {

// Frames may nest this deep: far beyond any real nesting of uses and arguments, small enough to
// stop a define that expands itself long before memory runs out.
inline constexpr std::size_t kFrameLimit = 20000;

struct Frame {
  std::uint8_t* resume;        // where reading goes on after the value or argument
  std::int32_t resumeOwner;    // owner of the text at `resume`
  std::uint32_t record;        // the define expanded; kNoRecord for an argument frame
  std::uint32_t argumentBase;  // its arguments: the stack's arguments [argumentBase, +count)
  std::uint32_t argumentCount;
  std::uint32_t restoreBase;          // argument end bytes it wrote: restores [restoreBase, ...)
  const std::uint8_t* argumentEnd;    // an argument frame: the 0x04 that ends its argument
  const std::uint8_t* use = nullptr;  // an expansion frame: the use's name
};

struct Argument {
  std::uint8_t* start;  // first byte
  std::uint8_t* end;    // the argument end byte 0x04 after its last byte
  std::int32_t owner;   // owner of the text it lies in
};

class ExpansionStack {
 public:
  ExpansionStack();

  bool empty() const { return frames_.empty(); }
  std::size_t depth() const { return frames_.size(); }
  bool full() const { return frames_.size() >= kFrameLimit; }
  const Frame& frame(std::size_t index) const { return frames_[index]; }
  const Frame& innermost() const { return frames_.back(); }
  const Frame& outermost() const { return frames_.front(); }
  // The innermost frame reads an argument.
  bool readingArgument() const { return !frames_.empty() && frames_.back().record == kNoRecord; }

  // The caller checks full() first: the bound is reported with the define that met it.
  void push(const Frame& frame) { frames_.push_back(frame); }
  Frame pop() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    return frame;
  }

  // Marks to open a frame's arguments and restores at, and to unwind to.
  std::uint32_t argumentMark() const { return static_cast<std::uint32_t>(arguments_.size()); }
  std::uint32_t restoreMark() const { return static_cast<std::uint32_t>(restores_.size()); }
  void addArgument(const Argument& argument) { arguments_.push_back(argument); }
  // Argument `number` of `frame`; the caller checks it against frame.argumentCount.
  const Argument& argument(const Frame& frame, std::uint32_t number) const {
    return arguments_[frame.argumentBase + number];
  }

  // Writes the argument end byte over the terminator at `at` of the argument that starts at
  // `argumentStart`, remembering the byte. `closing`: '>' or the string-argument quote; 0 for a
  // plain argument.
  void replaceTerminator(std::uint8_t* at, const std::uint8_t* argumentStart,
                         std::uint8_t closing) {
    const auto index = static_cast<std::uint32_t>(restores_.size());
    restores_.push_back(Restore{at, *at, argumentStart, closing});
    *at = marker::kArgumentEnd;
    if (restoresIndexed_) {
      restoreOfTerminator_.emplace(at, index);  // a terminator replaced before keeps its restore
      restoreOfArgumentStart_.emplace(argumentStart, index);
    }
  }
  // The byte that the argument end byte at `at` replaced, or the argument end byte itself when
  // none of ours stands there. The first restore of a terminator holds the text's own byte;
  // later ones, by readings of re-entered text, wrote over a byte that already was 0x04.
  std::uint8_t replacedByte(const std::uint8_t* at);
  // The end of an argument starting at `argumentStart` that an active reading of this text found
  // already, or null. The bytes in between are the text's own, argument end bytes seen through, so
  // a scan would find the same end; it still runs when the end of the argument being read or
  // `jumpAt` (a format result's jump) lies in between, where it stops with an error.
  std::uint8_t* knownArgumentEnd(const std::uint8_t* argumentStart, std::uint8_t closing,
                                 const std::uint8_t* jumpAt) const {
    return restoresIndexed_ ? indexedArgumentEnd(argumentStart, closing, jumpAt) : nullptr;
  }
  // Puts back every terminator replaced from `restoreBase` on, newest first, and drops the
  // arguments from `argumentBase` on.
  void restoreArguments(std::uint32_t restoreBase, std::uint32_t argumentBase) {
    if (restoresIndexed_) forgetRestores(restoreBase);
    for (std::size_t i = restores_.size(); i-- > restoreBase;) *restores_[i].at = restores_[i].byte;
    restores_.resize(restoreBase);
    arguments_.resize(argumentBase);
  }

 private:
  struct Restore {
    std::uint8_t* at;  // an argument terminator, 0x04 while the use is expanded
    std::uint8_t byte;
    const std::uint8_t* argumentStart;  // the first byte of the argument it ends
    std::uint8_t closing;               // '>' or the string-argument quote; 0: a plain argument
  };

  void indexRestores();
  std::uint8_t* indexedArgumentEnd(const std::uint8_t* argumentStart, std::uint8_t closing,
                                   const std::uint8_t* jumpAt) const;
  void forgetRestores(std::size_t from);

  std::vector<Frame> frames_;
  std::vector<Argument> arguments_;
  std::vector<Restore> restores_;
  // Re-entered text only: the restores by the terminator they replaced (the first, which holds
  // the text's own byte) and by the argument start they were scanned from (the first). Built when
  // a scan first meets an argument end byte, kept in step with restores_ from then on.
  bool restoresIndexed_ = false;
  std::unordered_map<const std::uint8_t*, std::uint32_t> restoreOfTerminator_;
  std::unordered_map<const std::uint8_t*, std::uint32_t> restoreOfArgumentStart_;
};

}  // namespace qf::expansion
