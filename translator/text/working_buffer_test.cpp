#include "text/working_buffer.h"

#include <gtest/gtest.h>

#include "core/error_record.h"

namespace qf {
namespace {

TEST(WorkingBuffer, IsSixtyFourTimesTheScriptPlusEightMebibytesAndZeroFilled) {
  WorkingBuffer buffer;
  ASSERT_TRUE(buffer.allocate(1000));
  EXPECT_EQ(buffer.size(), 64u * 1000 + 8u * 1024 * 1024);
  for (std::size_t at = 0; at < buffer.size(); at += 4093) ASSERT_EQ(buffer.data()[at], 0);
  EXPECT_EQ(buffer.data()[buffer.size() - 1], 0);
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
