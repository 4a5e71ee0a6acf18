// Phase 2 on text 1 built by hand with the marker constants, for what the golden cases cannot
// show: positions in the scope table, lengths, and links that phase 1 would never leave broken.

#include "defines/define_sweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/error_record.h"
#include "defines/messages.h"
#include "defines/test_support.h"
#include "parse/parse_pass.h"
#include "text/markers.h"

namespace qf {
namespace {

constexpr Position kText1Start = kTextGap;  // text 1 of an empty script

// Text 1 bytes with block markers whose links are filled in as the text is built.
class Text1Builder {
 public:
  Text1Builder& text(const std::string& bytes) {
    text_ += bytes;
    return *this;
  }
  // A block-open marker; its link is filled by the matching close().
  Text1Builder& open() {
    opens_.push_back(text_.size());
    text_ += std::string{static_cast<char>(marker::kLead), static_cast<char>(marker::kBlockOpen)};
    text_ += std::string(4, '\0');
    return *this;
  }
  // A block-close marker line: marker, link, eight fillers, CR LF.
  Text1Builder& close() {
    const std::size_t openAt = opens_.back();
    opens_.pop_back();
    const std::size_t closeAt = text_.size();
    text_ += std::string{static_cast<char>(marker::kLead), static_cast<char>(marker::kBlockClose)};
    text_ += link(openAt);
    text_ += std::string(marker::kBlockCloseFillerCount, static_cast<char>(marker::kFiller));
    text_ += "\r\n";
    text_.replace(openAt + 2, 4, link(closeAt));
    return *this;
  }
  // A block-open marker whose link points at `offset` in text 1, whatever stands there.
  Text1Builder& brokenOpen(std::size_t offset) {
    text_ += std::string{static_cast<char>(marker::kLead), static_cast<char>(marker::kBlockOpen)};
    text_ += link(offset);
    return *this;
  }
  const std::string& bytes() const { return text_; }

 private:
  static std::string link(std::size_t offset) {
    std::uint8_t bytes[4];
    writeLink(bytes, static_cast<Position>(kText1Start + offset));
    return std::string(reinterpret_cast<const char*>(bytes), 4);
  }
  std::string text_;
  std::vector<std::size_t> opens_;
};

struct MarkedRun {
  WorkingBuffer buffer;
  DefineTable table;
  MarkedText marked;
  bool failed = false;
  ErrorRecord error;
};

std::unique_ptr<MarkedRun> markText1(const std::string& text1) {
  auto run = std::make_unique<MarkedRun>();
  EXPECT_TRUE(run->buffer.allocate(0));
  std::memcpy(run->buffer.at(kText1Start), text1.data(), text1.size());
  test_support::FixedClock clock;
  SilentStatus status;
  try {
    run->marked =
        runDefinePhase(run->buffer, kText1Start, kText1Start + static_cast<Position>(text1.size()),
                       PredefinedSettings{}, &clock, status, run->table);
  } catch (const CriticalError& error) {
    run->failed = true;
    run->error = error.record();
  }
  return run;
}

TEST(DefinePhase, RecordsWhereEachScopeBeginsAndEnds) {
  Text1Builder text;
  text.text("scope A\r\nx\r\nlibrary B").open().text("y\r\n").close().text("endscope\r\n");
  const std::string bytes = text.bytes();
  const auto run = markText1(bytes);
  ASSERT_FALSE(run->failed) << run->error.entries[0].message;
  ASSERT_EQ(run->table.scopeCount(), 2u);
  // A body starts at the end of its header line and ends at its closing keyword.
  EXPECT_EQ(run->table.scope(1).start, kText1Start + bytes.find("\r\nx"));
  EXPECT_EQ(run->table.scope(1).end, kText1Start + bytes.find("endscope"));
  const Position headerEnd = kText1Start + static_cast<Position>(bytes.find("library B") + 9);
  EXPECT_EQ(run->table.scope(2).start, headerEnd);
  // The brace's close marker became the keyword line that ends scope 2.
  EXPECT_EQ(run->table.scope(2).end, headerEnd + marker::kBlockOpenSize + 3);
  EXPECT_EQ(std::memcmp(run->buffer.at(run->table.scope(2).end), "endlibrary", 10), 0);
}

TEST(DefinePhase, KeepsTheLengthOfText1) {
  Text1Builder text;
  text.text("define X=1\r\ndefine\r\nA\r\nB(a)=a\r\nenddefine\r\nenum C,D\r\nsetdef X=2\r\n")
      .text("undef X\r\ndefine E=")
      .open()
      .text("e\r\n")
      .close()
      .text("set a=X\r\n");
  const auto run = markText1(text.bytes());
  ASSERT_FALSE(run->failed) << run->error.entries[0].message;
  EXPECT_EQ(run->marked.end, kText1Start + text.bytes().size());
}

// A definition on a last line without a line end writes its terminators over the NUL that ends
// text 1 and the zero byte after it; the text grows by exactly those bytes.
TEST(DefinePhase, GrowsOnlyByTheTerminatorsOfALastLine) {
  const struct {
    const char* text1;
    std::size_t growth;
  } cases[] = {
      {"define X=1", 1}, {"define X", 2},   {"define X()", 2},           {"undef X", 1},
      {"enum A,B", 2},   {"setdef X=2", 1}, {"enum\r\nA\r\nendenum", 2},
  };
  for (const auto& oneCase : cases) {
    const std::string text1 = std::string("define Z=0\r\n") + oneCase.text1;
    const auto run = markText1(text1);
    ASSERT_FALSE(run->failed) << oneCase.text1 << ": " << run->error.entries[0].message;
    EXPECT_EQ(run->marked.end, kText1Start + text1.size() + oneCase.growth) << oneCase.text1;
    EXPECT_EQ(*run->buffer.at(run->marked.end), 0) << oneCase.text1;
  }
}

// Phase 1 always links a block to its close marker. A link that points anywhere else is refused
// rather than followed, so the phase never writes outside the blocks of text 1.
TEST(DefinePhase, RefusesABlockLinkThatPointsElsewhere) {
  for (const char* head : {"define X=", "scope S", "define", "enum"}) {
    Text1Builder text;
    text.text("call f()\r\n").text(head).brokenOpen(2).text("x\r\n");
    const auto run = markText1(text.bytes());
    ASSERT_TRUE(run->failed) << head;
    EXPECT_STREQ(run->error.entries[0].message, kMessageUnclosedBlock) << head;
    EXPECT_EQ(std::memcmp(run->buffer.at(kText1Start), "call f()", 8), 0) << head;
  }
}

TEST(DefinePhase, ShowsErrorsAgainstText1) {
  const auto run = markText1("endscope\r\n");
  ASSERT_TRUE(run->failed);
  EXPECT_EQ(run->error.displayStart, kText1Start);
  EXPECT_STREQ(run->error.entries[0].message, kMessageExcessiveEndScope);
  EXPECT_EQ(run->error.entries[0].start, kText1Start);
  EXPECT_EQ(run->error.entries[0].end, kText1Start + 8);
}

// In the pass, phase 2 tests only the lines phase 1 listed. runDefines runs the whole sweep on a
// copy as well and reports any difference in the text, the table or the error; these scripts
// put keywords where a line of text 1 starts in the less usual ways.
TEST(DefinePhase, ListedLinesGiveWhatTheWholeSweepGives) {
  const struct {
    const char* script;
    bool debug;
    bool listed;  // phase 1 could list every line: no text macro, directive or continuation
  } cases[] = {
      {"scope A {\n  define private X = 1\n  library B { define Y = 2\n  }\n}\nset a = X\n", false,
       true},
      {"scope A\n{\nundef X\n}\nlibrary_once L\n{\n}\n", false, true},
      {"scope A\ndefine X = 1\nendscope\nlibrary L\nendlibrary\n", false, true},
      {"set a = 1\n{ define X = 1\n}\n{ /* c */ enum E1\n}\n", false, true},
      {"/* c */ define X = 1\n/* a\n b */ setdef X = 2\nx /* c\n */ define Y = 3\n", false, true},
      {"set a = 1; define X = 1; undef X\n", false, true},
      {"debug define X = 1\ndebug set a = X\n", false, true},
      {"debug define X = 1\ndebug set a = X\n", true, true},
      {"define X = {\nscope S\n}\nenum {\nE1\n}\n", false, true},
      {"//! inject main\n//! define X = 1\nendscope\n", false, true},
      {"scope S\ndefine X = 1\n", false, true},
      {"define X = 1", false, true},
      {"\"s\n{\" define X = 1\n", false, true},
      {"//! textmacro T\ndefine X = 1\n//! endtextmacro\n", false, false},
      {"#if 1\ndefine X = 1\n#endif\n", false, false},
      {"set a = 1 \\\ndefine X = 1\n", false, false},
  };
  for (const auto& oneCase : cases) {
    defines_test::DefinesOptions options;
    options.debug = oneCase.debug;
    options.stopAfter = defines_test::Phase::kDefines;
    const auto run = defines_test::runDefines(oneCase.script, options);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->listedLines, oneCase.listed) << oneCase.script;
  }
}

// The check behind that test finds a line the list leaves out.
TEST(DefinePhase, FindsALineTheListLeavesOut) {
  const std::string script = "set a = 1\ndefine X = 1\nscope S {\nundef X\n}\n";
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(script.size()));
  std::memcpy(buffer.data(), script.data(), script.size());
  RegionTable regions;
  KeywordLines lines;
  const Text1 text1 = preprocess(buffer, 0, static_cast<std::uint32_t>(script.size()), {},
                                 ParseEnvironment{}, regions, &lines);
  ASSERT_TRUE(lines.complete);
  EXPECT_EQ(defines_test::firstUnlistedKeywordLine(buffer, text1.start, text1.end, lines),
            kNoPosition);
  for (std::size_t left = 0; left < lines.starts.size(); ++left) {
    KeywordLines fewer = lines;
    fewer.starts.erase(fewer.starts.begin() + static_cast<std::ptrdiff_t>(left));
    EXPECT_EQ(defines_test::firstUnlistedKeywordLine(buffer, text1.start, text1.end, fewer),
              lines.starts[left]);
  }
}

}  // namespace
}  // namespace qf
