#include "text/working_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/error_record.h"

namespace qf {
namespace {

TEST(WorkingBuffer, IsSixtyFourTimesTheScriptPlusEightMebibytesAndZeroFilled) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(1000));
  EXPECT_EQ(buffer.size(), 64u * 1000 + 8u * 1024 * 1024);
  for (std::size_t at = 0; at < buffer.size(); at += 4093) ASSERT_EQ(buffer.data()[at], 0);
  EXPECT_EQ(buffer.data()[buffer.size() - 1], 0);
  // A second buffer for the next script replaces the first whole: fresh zero pages again.
  std::memset(buffer.data(), 'a', 5000);
  ASSERT_TRUE(buffer.allocate(3000));
  EXPECT_EQ(buffer.size(), 64u * 3000 + 8u * 1024 * 1024);
  for (std::size_t at = 0; at < buffer.size(); at += 997) ASSERT_EQ(buffer.data()[at], 0);
}

TEST(WorkingBuffer, PositionsStayBelowFourGibibytes) {
  EXPECT_EQ(WorkingBuffer::sizeForScript(0), 8u * 1024 * 1024);
  EXPECT_LE(WorkingBuffer::sizeForScript(200u * 1024 * 1024), 0xFFFFFFFFu);
  EXPECT_EQ(WorkingBuffer::sizeForScript(2000u * 1024 * 1024), 0u);
}

TEST(WorkingBuffer, ATextThatWouldOutgrowTheBufferIsACriticalError) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(16));
  EXPECT_NO_THROW(buffer.requireRoom(buffer.size() - 1));
  try {
    buffer.requireRoom(buffer.size());
    FAIL() << "no error";
  } catch (const CriticalError& error) {
    EXPECT_STREQ(error.record().entries[0].message, kMessageTextOutgrowsBuffer);
  }
}

TEST(WorkingBuffer, LinksAreFourByteLittleEndian) {
  std::uint8_t bytes[6] = {};
  writeLink(bytes + 1, 0x12345678u);
  EXPECT_EQ(bytes[1], 0x78);
  EXPECT_EQ(bytes[4], 0x12);
  EXPECT_EQ(bytes[5], 0);
  EXPECT_EQ(readLink(bytes + 1), 0x12345678u);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// Discarding gives back only the pages wholly inside the range: the bytes on the pages it
// shares with the texts around it stay, whatever the buffer's alignment.
TEST(WorkingBuffer, DiscardKeepsEveryByteOutsideItsRange) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(64 * 1024));
  const Position start = 1000;
  const Position end = 50 * 1000;
  std::memset(buffer.data(), 'a', end + 1000);
  buffer.discard(start, end);
  for (Position at = 0; at < start; ++at) ASSERT_EQ(buffer.data()[at], 'a') << at;
  for (Position at = end; at < end + 1000; ++at) ASSERT_EQ(buffer.data()[at], 'a') << at;
#if defined(__linux__)
  // Inside, the pages went back to the system and read as zero.
  EXPECT_EQ(buffer.data()[(start + end) / 2], 0);
#endif
  buffer.discard(0, 0);  // an empty range and one past the end change nothing
  buffer.discard(0, static_cast<Position>(buffer.size()) + 1);
  EXPECT_EQ(buffer.data()[0], 'a');
}

// Moved pages keep their bytes at the new place; the range they left reads as zeros and can be
// written again. Only whole large pages from a large page's start move, to another one's start.
TEST(WorkingBuffer, MovedPagesKeepTheirBytesAndLeaveZerosBehind) {
  constexpr Position kLarge = WorkingBuffer::kLargePage;
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(3 * kLarge));  // 3 large pages of script; 64 times that in all
  for (Position at = 0; at < 3 * kLarge; ++at) {
    buffer.data()[at] = static_cast<std::uint8_t>(at * 7 + at / 4096);
  }
  // Misplaced requests move nothing and change nothing.
  EXPECT_EQ(buffer.movePages(1, 8 * kLarge, 2 * kLarge), 0u);
  EXPECT_EQ(buffer.movePages(0, 8 * kLarge + 4096, 2 * kLarge), 0u);
  EXPECT_EQ(buffer.movePages(0, 8 * kLarge, kLarge - 1), 0u);
  EXPECT_EQ(buffer.movePages(0, kLarge, 2 * kLarge), 0u);  // the ranges overlap
  EXPECT_EQ(buffer.movePages(0, static_cast<Position>(buffer.size() / kLarge * kLarge), kLarge),
            0u);  // past the end
  EXPECT_EQ(buffer.data()[5], static_cast<std::uint8_t>(5 * 7));

  const std::size_t moved = buffer.movePages(0, 8 * kLarge, 2 * kLarge + 100);
#if defined(__linux__)
  ASSERT_EQ(moved, std::size_t{2} * kLarge);
#endif
  if (moved == 0) GTEST_SKIP() << "this system cannot move pages";
  for (Position at = 0; at < moved; ++at) {
    ASSERT_EQ(buffer.data()[8 * kLarge + at], static_cast<std::uint8_t>(at * 7 + at / 4096)) << at;
    ASSERT_EQ(buffer.data()[at], 0) << at;
  }
  for (Position at = static_cast<Position>(moved); at < 3 * kLarge; ++at) {
    ASSERT_EQ(buffer.data()[at], static_cast<std::uint8_t>(at * 7 + at / 4096)) << at;
  }
  buffer.data()[10] = 'x';
  EXPECT_EQ(buffer.data()[10], 'x');
}

}  // namespace
}  // namespace qf
