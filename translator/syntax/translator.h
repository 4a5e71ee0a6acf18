// The state of one run of the syntax phase, shared by its files: the sweep and control flow
// (syntax_phase.cpp), statements and expressions (statements.cpp), declarations, directives and
// regions (declarations.cpp), function bodies and locals (function_body.cpp).
//
// Every line is built in the line buffer. A finished line is moved to text 3 at once, inside a
// function body too; only local declarations met after the function's first statement wait in
// the locals area, and statements made for a line before the line is finished wait in the body
// area. When the function ends, its temporaries' and late locals' declarations are moved in
// behind its header line; that is the only place where text 3 changes before its end.
//
// The sweep rewrites text 2 ahead of itself: closing keywords over close markers, fillers and
// then or loop-end markers over consumed block-open markers. Scans along a line treat a
// block-open marker as one unit (its link may hold any byte, a zero or a CR LF among them) and
// stop at the text's terminating zero, which also ends a last line without CR LF.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "preprocessor/region_table.h"
#include "syntax/byte_area.h"
#include "syntax/statement_line.h"
#include "syntax/syntax_phase.h"
#include "text/working_buffer.h"

namespace qf {

// Writes the name of index temporary `number` of a line ("qxA", "qxB", ... "qxZ", "qxAA", ...)
// to `name` and returns its length.
std::uint32_t indexTemporaryName(std::uint32_t number, char* name);

class SyntaxTranslator {
 public:
  SyntaxTranslator(WorkingBuffer& buffer, const RegionTable& regions);
  // `freeFrom`: see translateSyntax; text2.start or more for text 3 behind text 2.
  Text3 run(const ExpandedText& text2, Position freeFrom);

 private:
  enum Mode : std::uint8_t {
    kFunctionBody = 1 << 0,
    kStruct = 1 << 1,
    kInterface = 1 << 2,
    kGlobals = 1 << 3,
  };
  using Keyword = syntax::StatementLine::Keyword;
  using IncrementEntry = syntax::StatementLine::Increment;

  // --- the sweep and control flow (syntax_phase.cpp)
  void sweep();
  void bodyLine();
  void ifLine(bool elseif);
  void elseBlock();
  void loopLine();
  void keywordLine(Keyword keyword, std::string_view written, std::uint32_t length);
  void whilenotLine();
  void doLine();
  void enddoLine();
  std::uint8_t* findBrace();
  void writeClosingKeyword(std::uint8_t* close, std::string_view keyword);
  std::uint8_t* closeOf(const std::uint8_t* open);
  bool followedByElse(const std::uint8_t* close) const;
  // `at`: the block marker no construct took; the sweep's position when not given.
  [[noreturn]] void unknownBlock(const std::uint8_t* at = nullptr);
  [[noreturn]] void unappliedDefineChange();
  void showCollected();

  // --- statements (statements.cpp)
  void copyStatement();
  void automaticStatement();
  void incrementStatementLine();
  void increment(std::uint8_t op);
  void repeatTarget(std::uint8_t op);
  void compoundAssignment(std::uint8_t op);
  void incrementStatement(std::uint8_t op);
  void functionName();
  void copyString();
  void endStatementLine();
  void closeLine();
  std::uint32_t statementStart() const;
  std::uint32_t targetStart(std::uint32_t end) const;
  std::uint32_t operandStart(std::uint32_t end) const;
  std::uint32_t operandEnd(std::uint32_t start) const;
  enum class IndexGroups : std::uint8_t { kAll, kFirst, kLast };
  std::uint32_t takeIndexTemporaries(std::uint32_t start, std::uint32_t end, IndexGroups groups,
                                     ByteArea& into);
  std::uint32_t matchingBracket(std::uint32_t open) const;
  bool holdsCall(std::uint32_t from, std::uint32_t to) const;
  std::uint32_t indexTemporary(std::uint32_t open, std::uint32_t close, ByteArea& into);
  void resolveIncrements();

  // --- declarations, directives, regions (declarations.cpp)
  void topLevelLine();
  void memberLine();
  void copyVerbatim();
  void copyVerbatimFrom(std::uint8_t* from);
  void copyHeader();
  void cLikeDefinition(std::uint8_t* lineStart, std::uint8_t* paren);
  void appendPart(const std::uint8_t* from, const std::uint8_t* to);
  void globalDeclaration();
  void declaration();
  void splitDeclarators();
  void endDeclarator();
  void continuation();
  void directiveLine();
  void regionLine();
  void recordFunctionName(const std::uint8_t* name);

  // --- function bodies (function_body.cpp)
  void beginBody();
  void deliverLine();
  // Whether the line buffer's line is a local declaration.
  bool startsWithLocal() const {
    return lineSize() >= 7 && std::memcmp(line_.data() + 1, "local ", 6) == 0;
  }
  void deliverLocal(std::uint32_t lineEnd);
  void emitBody(const std::uint8_t* bytes, std::size_t count);
  void emitBody(std::string_view text) {
    emitBody(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void flushBody();
  bool bodyStarted() const { return out_ != localsEnd_ || !body_.empty(); }
  void insertDeclarations(const std::uint8_t* declarations, std::size_t count);
  void endFunction();

  // --- output
  void flushLine();
  void emit(const std::uint8_t* bytes, std::size_t count);
  void emitLine();
  // Text 3 lies in front of text 2 (see frontLimit) until it moves behind it.
  bool inFront() const { return outStart_ < textStart_; }
  Position frontLimit() const;
  void makeRoom(std::size_t count);
  void moveBehindText2();
  void emit(std::string_view text) {
    emit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void put(std::uint8_t byte) { line_.put(byte); }
  void put(std::string_view text) { line_.append(text); }
  template <std::size_t N>
  void put(const char (&text)[N]) {
    line_.append(text);
  }
  std::uint32_t lineSize() const { return static_cast<std::uint32_t>(line_.size()); }
  void resetLine();
  // `origin`, when given, is where in text 2 the offending text lies, `originLength` bytes of it.
  [[noreturn]] void throwError(const char* message, Position start, Position end,
                               const std::uint8_t* origin = nullptr,
                               std::uint32_t originLength = 0);

  WorkingBuffer& buffer_;
  const RegionTable& regions_;

  std::uint8_t* in_ = nullptr;               // the sweep's position in text 2
  const std::uint8_t* bufferEnd_ = nullptr;  // after the working buffer's last byte
  Position textStart_ = 0;                   // text 2
  Position textEnd_ = 0;                     // the NUL of text 2
  Position outStart_ = 0;                    // text 3
  Position out_ = 0;                         // its end
  Position outLimit_ = 0;  // text 3 may not reach it; in front of text 2, as last worked out
  std::uint8_t mode_ = 0;  // Mode bits

  ByteArea line_;           // the line being built; byte 0 is a line end for backward scans
  ByteArea preStatements_;  // statements that must run before the current line
  ByteArea locals_;         // local declarations met after the function's first statement
  ByteArea body_;           // its statements not yet written to text 3
  ByteArea prefix_;         // what a further declarator of a split declaration repeats
  ByteArea declarations_;   // the temporaries' declarations, built when the function ends

  syntax::StatementLine statement_;  // what the line being built has recorded so far

  // Per declaration.
  bool wrapGlobals_ = false;  // a loose global's globals block is open until its last declarator

  // Per function.
  Position headerEnd_ = 0;             // where the function's text goes
  Position localsEnd_ = 0;             // end of its locals declared before any statement
  bool needBoolean_ = false;           // kr_v666_b
  bool needReturn_ = false;            // kr_v666_r
  std::uint32_t temporariesUsed_ = 0;  // qxA up to this many are declared

  bool injectionOpen_ = false;     // the body being collected is an injection block
  bool loopEndAtTextEnd_ = false;  // a do loop's exit test is the text's last line
  // Name of the function being translated, copied: text 3 may grow over its header in text 2.
  ByteArea functionName_;
  bool hasFunctionName_ = false;
};

}  // namespace qf
