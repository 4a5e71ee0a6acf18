// The working buffer: one zero-filled byte buffer per run holding the script and every text
// derived from it, one behind the other with a gap of four zero bytes.
//
// Positions are 32-bit byte offsets from the start of the buffer. Links stored inside a text
// are the same offsets as 4-byte little-endian values, read and written only through
// readLink/writeLink. The buffer is obtained as untouched zero pages, so only the pages a
// pass actually writes become resident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qf {

using Position = std::uint32_t;

// The gap between a text and the next one derived from it.
inline constexpr Position kTextGap = 4;

class WorkingBuffer {
 public:
  // Size for a script of scriptSize bytes: 64 times the script plus 8 MiB, kept below 4 GiB so
  // that every position fits in a link. Returns 0 when the script is too large for that.
  static std::size_t sizeForScript(std::size_t scriptSize);

  WorkingBuffer() = default;
  ~WorkingBuffer();
  WorkingBuffer(const WorkingBuffer&) = delete;
  WorkingBuffer& operator=(const WorkingBuffer&) = delete;

  // Obtains a zero-filled buffer of sizeForScript(scriptSize) bytes. False when the script is
  // too large or the memory cannot be obtained; the buffer is then empty.
  bool allocate(std::size_t scriptSize);
  void release();

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  std::uint8_t* at(Position position) { return bytes_ + position; }
  const std::uint8_t* at(Position position) const { return bytes_ + position; }

  // Gives the memory pages that lie wholly inside [start, end) back to the system, for a text
  // that nothing reads again: a run's peak memory then holds the texts still in use, not every
  // text it ever wrote. Where the system cannot take pages back, the bytes stay as they are.
  void discard(Position start, Position end);

  // Moves the memory pages of [from, from + length) that are whole large pages to `to`, a large
  // page's start, without copying or clearing a byte: a text written from `to` on then lands on
  // pages the run holds already, which hold old bytes, instead of fresh pages the system must
  // clear first. The range left behind reads as zeros, as after discard(). Returns how many
  // bytes moved from `from` on: 0 where the system cannot move pages, or when `from` is no
  // large page's start or not one large page lies inside.
  std::size_t movePages(Position from, Position to, std::size_t length);
  static constexpr Position kLargePage = 2u * 1024u * 1024u;

  // Throws the "text outgrows the working buffer" critical error unless a text may run up to
  // `end` (exclusive) and still leave a zero byte behind it.
  void requireRoom(std::size_t end) const;

 private:
  std::uint8_t* bytes_ = nullptr;  // zero-filled, size_ bytes
  std::size_t size_ = 0;
};

inline Position readLink(const std::uint8_t* at) {
  return static_cast<Position>(at[0]) | static_cast<Position>(at[1]) << 8 |
         static_cast<Position>(at[2]) << 16 | static_cast<Position>(at[3]) << 24;
}

inline void writeLink(std::uint8_t* at, Position value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Length of the text starting at `text`, up to its first NUL.
inline std::size_t textLength(const std::uint8_t* text) {
  return std::strlen(reinterpret_cast<const char*>(text));
}

}  // namespace qf
