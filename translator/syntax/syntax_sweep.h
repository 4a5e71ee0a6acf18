// Parse phase 4, syntax translation: reads text 2 in one forward sweep and writes text 3 behind
// it, plain JASS with the vJass block keywords. Brace blocks get their closing keywords written
// over their close markers ahead of the sweep, C-like statements and definitions become JASS
// ones, loose globals get globals blocks of their own, and every function body is collected so
// that its locals (and the temporaries the rewriting needs) come first.
//
// The sweep reads a line, decides what it is and drives the two workers: the statement rewriter
// (statement_rewriter.h), which builds the line, and the function-body builder
// (function_body_builder.h), which collects a body's lines in text 3 (text3_output.h). Its
// files: syntax_sweep.cpp the line dispatcher, the line end and the error reports,
// control_flow.cpp the control-flow lines and the block markers, declarations.cpp everything
// outside function bodies.
//
// The sweep rewrites text 2 ahead of itself: closing keywords over close markers, fillers and
// then or loop-end markers over consumed block-open markers. Scans along a line treat a
// block-open marker as one unit (its link may hold any byte, a zero or a CR LF among them) and
// stop at the text's terminating zero, which also ends a last line without CR LF.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error_record.h"
#include "core/source_notes.h"
#include "expansion/expander.h"
#include "preprocessor/region_table.h"
#include "syntax/byte_area.h"
#include "syntax/function_body_builder.h"
#include "syntax/statement_line.h"
#include "syntax/statement_rewriter.h"
#include "syntax/text3_output.h"
#include "text/working_buffer.h"

namespace qf {

inline constexpr const char kMessageUnknownBlock[] = "[15] Critical error: unknown block";
inline constexpr const char kMessageUnappliedDefineChange[] =
    "[40] Critical error: setdef or undef inside a text macro or define value is not carried out";

// Runs phase 4 over text 2. Writes the pass-through regions of `regions` back at their markers.
// Text 2 is rewritten ahead of the sweep (closing keywords over close markers, fillers over
// consumed markers). Throws CriticalError with the display start at text 3: error [15] for a
// brace no construct takes, [40] for a setdef or undef line that came out of a text macro or a
// define value, [20] when text 3 would outgrow the buffer.
//
// Text 3 goes 4 bytes behind the NUL of text 2. With a `freeFrom` before text 2, it starts there
// instead: every byte from `freeFrom` up to text 2 is free to overwrite (text 1's place once
// phase 3 is done). Text 3 then grows over the text 2 that the sweep has left behind, pages the
// run holds already, and moves behind text 2 if it would come too close to the sweep.
//
// With `notes`, each line read from text 2 is noted with how far text 3 had got
// (SourceNotes::noteText3), for a check of the translation to take text 3's lines back.
Text3 translateSyntax(WorkingBuffer& buffer, const ExpandedText& text2, const RegionTable& regions,
                      Position freeFrom = kNoPosition, SourceNotes* notes = nullptr);

class SyntaxSweep {
 public:
  SyntaxSweep(WorkingBuffer& buffer, const RegionTable& regions, SourceNotes* notes);
  // `freeFrom`: see translateSyntax.
  Text3 run(const ExpandedText& text2, Position freeFrom);

 private:
  enum Mode : std::uint8_t {
    kFunctionBody = 1 << 0,
    kStruct = 1 << 1,
    kInterface = 1 << 2,
    kGlobals = 1 << 3,
  };
  using Keyword = syntax::StatementLine::Keyword;

  // --- the dispatcher and the line end (syntax_sweep.cpp)
  template <bool kNoting>
  void sweep();
  [[gnu::always_inline]] inline bool unappliedDefineChangeAhead() const;
  void skipLine();
  void bodyLine();
  void statementLine();
  void endStatementLine();
  [[gnu::always_inline]] inline void statementLineEnd();
  void endBodyLine();
  void flushLine();
  void beginBody();
  void endFunction();

  // --- errors (syntax_sweep.cpp)
  // `at`: the block marker no construct took; the sweep's position when not given.
  [[noreturn]] void unknownBlock(const std::uint8_t* at = nullptr);
  [[noreturn]] void unappliedDefineChange();
  void showCollected();

  // --- control flow and block markers (control_flow.cpp)
  void ifLine(bool elseif);
  void placeThen(std::uint8_t* scan);
  void elseBlock();
  void loopLine();
  void keywordLine(Keyword keyword, std::string_view written, std::uint32_t length);
  void whilenotLine();
  void doLine();
  void enddoLine();
  void markLoopEnd(std::uint8_t* testStart);
  void automaticStatement();
  void incrementStatementLine();
  std::uint8_t* findBrace();
  void writeClosingKeyword(std::uint8_t* close, std::string_view keyword);
  std::uint8_t* closeOf(const std::uint8_t* open);
  bool followedByElse(const std::uint8_t* close) const;

  // --- lines outside function bodies (declarations.cpp)
  void topLevelLine();
  [[gnu::always_inline]] inline bool blockEdgeLine();
  [[gnu::always_inline]] inline bool libraryOrScopeLine();
  void definitionLine(std::uint8_t* word);
  void memberLine();
  void copyVerbatim();
  void copyHeader();
  void cLikeDefinition(std::uint8_t* lineStart, std::uint8_t* paren);
  void definitionBody(std::uint8_t* after);
  void appendPart(const std::uint8_t* from, const std::uint8_t* to);
  void globalDeclaration();
  void declaration();
  void splitDeclarators();
  void endDeclarator();
  void continuation();
  void directiveLine();
  void regionLine();

  WorkingBuffer& buffer_;
  const RegionTable& regions_;
  SourceNotes* notes_;  // null: no notes for text 3

  std::uint8_t* in_ = nullptr;               // the sweep's position in text 2
  const std::uint8_t* bufferEnd_ = nullptr;  // after the working buffer's last byte
  Position textStart_ = 0;                   // text 2
  Position textEnd_ = 0;                     // the NUL of text 2
  std::uint8_t mode_ = 0;                    // Mode bits

  Text3Output output_;
  StatementRewriter rewriter_;
  FunctionBodyBuilder builder_;

  ByteArea prefix_;  // what a further declarator of a split declaration repeats

  bool wrapGlobals_ = false;    // a loose global's globals block is open until its last declarator
  bool injectionOpen_ = false;  // the body being collected is an injection block
  bool loopEndAtTextEnd_ = false;  // a do loop's exit test is the text's last line
};

}  // namespace qf
