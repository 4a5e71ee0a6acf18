#include "parse/source_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qf {
namespace {

using namespace std::string_literals;

class FakeFiles : public SourceFiles {
 public:
  explicit FakeFiles(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  bool read(std::uint32_t file, const std::string&, std::vector<std::uint8_t>& bytes) override {
    if (file >= texts_.size()) return false;
    bytes.assign(texts_[file].begin(), texts_[file].end());
    return true;
  }

 private:
  std::vector<std::string> texts_;
};

// A working buffer with `text` at `at`.
std::vector<std::uint8_t> bufferWith(Position at, const std::string& text) {
  std::vector<std::uint8_t> buffer(at + text.size() + 8, 0);
  std::memcpy(buffer.data() + at, text.data(), text.size());
  return buffer;
}

TEST(SourceMap, APlaceInsideALineIsFoundPastDroppedBlanksCommentsAndMarkers) {
  // Text 1 as phase 1 writes it: blanks reduced, the comment gone, the brace a block marker.
  const std::string source = "x = 1 // c\n\tcall  foo( a ) {\n";
  const std::string text1 = "x=1\r\ncall foo(a)\x01x\0\0\0\0"s;
  const auto buffer = bufferWith(100, text1);
  SourceMap map;
  map.addFile("s.j");
  map.beginText1(100);
  map.noteLine(100, 0, 0);
  map.noteLine(105, 0, 11);
  FakeFiles files({source});

  ErrorEntry entry{"[x]", 105 + 9, 105 + 10};  // the `a`
  SourceDiagnosis found = map.diagnose(entry, buffer.data(), files);
  EXPECT_EQ(found.place.fileName, "s.j");
  EXPECT_EQ(found.place.line, 2u);
  EXPECT_EQ(found.place.column, 13u);
  EXPECT_EQ(found.place.lineText, "\tcall  foo( a ) {");
  EXPECT_TRUE(found.place.exact);

  entry = ErrorEntry{"[x]", 105 + 12, 105 + 13};  // the block marker stands for the brace
  found = map.diagnose(entry, buffer.data(), files);
  EXPECT_EQ(found.place.column, 17u);

  entry.originFile = 0;  // a phase-1 error names its input offset itself
  entry.origin = 2;
  found = map.diagnose(entry, buffer.data(), files);
  EXPECT_EQ(found.place.line, 1u);
  EXPECT_EQ(found.place.column, 3u);
}

TEST(SourceMap, TextReadFromOutsideText1IsPlacedAtTheUseAndSaysSo) {
  // Text 1 holds the use `U` on its second line; text 2 reads a value that lies outside text 1.
  const std::string source = "define U = 1\nset a = U\n";
  const std::string text1 = "define U=1\r\nset a=U";
  auto buffer = bufferWith(50, text1);
  buffer.resize(200, 0);
  const std::string text2 = "set a=1";
  std::memcpy(buffer.data() + 100, text2.data(), text2.size());
  SourceMap map;
  map.addFile("s.j");
  map.beginText1(50);
  map.noteLine(50, 0, 0);
  map.noteLine(62, 0, 13);
  map.beginText2(100);
  map.noteRun(100, 62, kNoPosition, kNoPosition);
  map.noteRun(106, kNoPosition, 62 + 6, kNoPosition);
  map.endText2(107);
  FakeFiles files({source});

  ErrorEntry entry{"[x]", 106, 107};
  const SourceDiagnosis found = map.diagnose(entry, buffer.data(), files);
  EXPECT_EQ(found.place.line, 2u);
  EXPECT_EQ(found.place.column, 9u);
  EXPECT_FALSE(found.place.exact);
  EXPECT_TRUE(found.defineName.empty());

  entry = ErrorEntry{"[x]", 102, 103};  // text 2 read from text 1 itself: the `t` of `set`
  const SourceDiagnosis direct = map.diagnose(entry, buffer.data(), files);
  EXPECT_EQ(direct.place.line, 2u);
  EXPECT_EQ(direct.place.column, 3u);
  EXPECT_TRUE(direct.place.exact);
}

TEST(SourceMap, AFileThatCannotBeReadAgainStillNamesTheFile) {
  const auto buffer = bufferWith(10, "abc");
  SourceMap map;
  map.addFile("gone.j");
  map.beginText1(10);
  map.noteLine(10, 0, 0);
  FakeFiles files({});
  const SourceDiagnosis found = map.diagnose(ErrorEntry{"[x]", 11, 12}, buffer.data(), files);
  EXPECT_EQ(found.place.fileName, "gone.j");
  EXPECT_EQ(found.place.line, 0u);
}

}  // namespace
}  // namespace qf
