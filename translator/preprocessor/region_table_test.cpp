/*
 * Tests numbering and sequential reading of the table, the lifetime of kept buffers, and the
 * capacity limit as the scanner meets it.
 */
#include "preprocessor/region_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preprocessor/messages.h"
#include "preprocessor/test_support.h"

namespace qf {
namespace {

using test_support::preprocess;

TEST(RegionTable, NumbersInOrderAndReadsBackInOrder) {
  // "zinc one" fills bytes 0 to 7, so its end is text + 8; "boa two" starts at 9 and ends at 16,
  // before the array's NUL.
  const std::uint8_t text[] = "zinc one boa two";
  RegionTable table;
  EXPECT_EQ(table.add(text, text + 8), 0u);
  EXPECT_EQ(table.add(text + 9, text + 16), 1u);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(1).start, text + 9);
  EXPECT_EQ(table.next()->start, text);
  EXPECT_EQ(table.next()->start, text + 9);
  EXPECT_EQ(table.next(), nullptr);
  table.rewind();
  EXPECT_EQ(table.next()->start, text);
}

// The 100 further buffers grow the owning vector, yet the region still points at the first
// buffer's unmoved bytes.
TEST(RegionTable, KeptSourceStaysAtItsAddress) {
  RegionTable table;
  std::vector<std::uint8_t> source(64, 'z');
  const std::uint8_t* const bytes = source.data();
  table.add(bytes, bytes + 64);
  table.keepSource(std::move(source));
  for (int i = 0; i < 100; ++i) table.keepSource(std::vector<std::uint8_t>(16, 'x'));
  EXPECT_EQ(table.at(0).start, bytes);
  EXPECT_EQ(*table.at(0).start, 'z');
}

// The region text of an included file outlives the file: phase 4 reads it after phase 1 ends.
TEST(RegionTable, RegionOfIncludedFileReadableAfterThePhase) {
  test_support::FakeIncludeReader reader;
  reader.add("lib/z.j", "//! zinc\r\nlibrary Z { }\r\n//! endzinc\r\nafter\r\n");
  test_support::PreprocessOptions options;
  options.includes = &reader;
  // Each include reads its own copy of z.j, so the two regions start at different addresses. Each
  // region text runs from "zinc" to the end of the closing line, and text 1 holds a numbered
  // marker line in each region's place.
  const auto run = preprocess("include \"z.j\"\r\ninclude \"z.j\"\r\n", options);
  ASSERT_TRUE(run);
  ASSERT_FALSE(run->failed);
  ASSERT_EQ(run->regions.size(), 2u);
  EXPECT_NE(run->regions.at(0).start, run->regions.at(1).start);
  for (std::uint32_t number = 0; number < 2; ++number) {
    EXPECT_EQ(run->regionText(number), "zinc\r\nlibrary Z { }\r\n//! endzinc\r\n");
  }
  const std::string regionMarker = "\x01" + std::string("9");
  EXPECT_EQ(run->text(), regionMarker + "0\r\nafter\r\n" + regionMarker + "1\r\nafter\r\n");
}

TEST(RegionTable, ScannerRefusesMoreRegionsThanTheTableHolds) {
  std::string script;
  // The loop writes kCapacity + 1 empty boa regions; the table fills, the last region is refused
  // with [27], and the span is its keyword.
  for (std::uint32_t i = 0; i <= RegionTable::kCapacity; ++i) script += "//! boa\r\n//! endboa\r\n";
  const auto run = preprocess(script);
  ASSERT_TRUE(run && run->failed);
  EXPECT_STREQ(run->error.entries[0].message, kMessageRegionTableFull);
  EXPECT_EQ(run->regions.size(), RegionTable::kCapacity);
  EXPECT_EQ(run->spanText(), "boa");
}

}  // namespace
}  // namespace qf
