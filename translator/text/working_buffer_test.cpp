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

}  // namespace
}  // namespace qf
