// What the statement code of the syntax phase records about the line being built, from the
// line's start to its end: the increments met while copying it, the keyword that began it, the
// index temporaries it took, and what the line end must still add. Cleared at every line start;
// nothing in it outlives the line.
#pragma once

#include <cstdint>
#include <vector>

namespace qf::syntax {

struct StatementLine {
  // A line whose expression is rewritten when a post-increment in it must run after it.
  enum class Keyword : std::uint8_t { kNone, kIf, kExitwhen, kReturn };

  struct Increment {
    std::uint32_t position;  // in the line buffer: the operand's start (prefix) or end (postfix)
    std::uint8_t op;         // '+' or '-'
  };

  StatementLine() { increments.reserve(256); }

  // Back to an empty line; the increments keep their room.
  void clear() {
    increments.clear();
    temporaries = 0;
    keyword = Keyword::kNone;
    hoisted = false;
    closeParens = 0;
    endloopAfterLine = false;
    thenAtTextEnd = false;
  }

  std::vector<Increment> increments;  // the line's ++ and --, last one on top
  Keyword keyword = Keyword::kNone;
  bool hoisted = false;           // a post-increment became a following statement
  std::uint32_t temporaries = 0;  // index temporaries taken on this line
  std::uint32_t closeParens = 0;  // compound assignments waiting for their ")"
  bool endloopAfterLine = false;  // a do ... whilenot exit test: "endloop" follows the line
  bool thenAtTextEnd = false;     // an if line that ends the text still needs its "then"
};

}  // namespace qf::syntax
