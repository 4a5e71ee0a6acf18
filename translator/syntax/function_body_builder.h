// The function-body builder of the syntax phase: every line of a body goes to text 3 as it is
// finished, behind the header line; when the function ends, the temporaries' declarations and
// the local declarations met after the first statement are put in front of the statements, as
// JASS wants them. Locals declared before any statement are written in place and need no move,
// so a function without temporaries and late locals is written once. A declaration met after
// the first statement stays a declaration; its initialiser stays with it only when it is a
// constant expression, and otherwise becomes an assignment where the declaration stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/source_notes.h"
#include "syntax/byte_area.h"
#include "syntax/statement_rewriter.h"
#include "syntax/text3_output.h"

namespace qf {

class FunctionBodyBuilder {
 public:
  // `notes`, when given, hold text 3's line notes, which move with the function's statements.
  FunctionBodyBuilder(Text3Output& output, SourceNotes* notes);

  // The header line has just been written to text 3: the function's text goes right behind it.
  void begin();
  // Statements of the body that wait for the line being built: they go to text 3 before it.
  ByteArea& waiting() { return body_; }
  bool nothingWaiting() const { return body_.empty(); }
  // Statements of the body: to text 3, behind what is waiting.
  void emitBody(const std::uint8_t* bytes, std::size_t count);
  void emitBody(std::string_view text) {
    emitBody(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  void flushBody();
  // A finished line of the body, from byte 1 of `line` on, with the statements that must run
  // before it; a local declaration follows the locals rule.
  void deliverLine(ByteArea& preStatements, const ByteArea& line);
  // What the function's rewritten lines used: hidden locals and `count` index temporaries.
  void noteHidden(StatementRewriter::HiddenLocals hidden) {
    needBoolean_ |= hidden.boolean;
    needReturn_ |= hidden.returned;
  }
  void noteTemporaries(std::uint32_t count) {
    if (count > temporariesUsed_) temporariesUsed_ = count;
  }
  // Before an error: what was collected goes to text 3, the late locals behind the leading ones
  // as the function's end would put them, but no temporaries' declarations.
  void showCollected() {
    insertDeclarations(nullptr, 0);
    flushBody();
  }
  // The function's text goes behind its header line: the temporaries' declarations, the locals,
  // the statements. Its end line is the caller's.
  void end();

 private:
  bool bodyStarted() const { return output_.size() != localsEnd_ || !body_.empty(); }
  void deliverLocal(const std::uint8_t* line, const std::uint8_t* end);
  void declareReturnLocal();
  void insertDeclarations(const std::uint8_t* declarations, std::size_t count);

  Text3Output& output_;
  SourceNotes* notes_;        // null: no notes for text 3
  ByteArea locals_;           // local declarations met after the function's first statement
  ByteArea body_;             // its statements not yet written to text 3
  ByteArea declarations_;     // the temporaries' declarations, built when the function ends
  Position headerEnd_ = 0;    // in text 3: where the function's text goes
  Position localsEnd_ = 0;    // end of its locals declared before any statement
  bool needBoolean_ = false;  // kr_v666_b
  bool needReturn_ = false;   // kr_v666_r
  std::uint32_t temporariesUsed_ = 0;  // qxA up to this many are declared
};

}  // namespace qf
