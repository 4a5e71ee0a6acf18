// A growable byte area for the syntax phase's line buffer, locals area, body area and
// pre-statement buffer. Each starts with the room a large function needs and is reused for
// every line and function, so a run allocates only when one line or function is bigger than
// anything before it. Offsets into an area stay valid when it grows; pointers do not.
//
// The area keeps raw pointers rather than a vector and an index: every byte written through a
// vector's index may alias the index itself, which makes the compiler reload it on each byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace qf {

class ByteArea {
 public:
  explicit ByteArea(std::size_t capacity)
      : start_(static_cast<std::uint8_t*>(std::malloc(capacity))),
        end_(start_),
        limit_(start_ + capacity) {
    if (start_ == nullptr) throw std::bad_alloc();
  }
  ~ByteArea() { std::free(start_); }
  ByteArea(const ByteArea&) = delete;
  ByteArea& operator=(const ByteArea&) = delete;

  std::uint8_t* data() { return start_; }
  const std::uint8_t* data() const { return start_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }
  bool empty() const { return end_ == start_; }
  std::uint8_t& operator[](std::size_t index) { return start_[index]; }
  std::uint8_t operator[](std::size_t index) const { return start_[index]; }

  // Whether `count` bytes from offset `from` lie inside the area's room (written or not).
  bool holds(std::size_t from, std::size_t count) const {
    return static_cast<std::size_t>(limit_ - start_) >= from + count;
  }

  void clear() { end_ = start_; }
  // Cuts the area back to `size` bytes (never longer than it is).
  void truncate(std::size_t size) { end_ = start_ + size; }

  void put(std::uint8_t byte) {
    if (end_ == limit_) grow(1);
    *end_++ = byte;
  }
  void append(const std::uint8_t* bytes, std::size_t count) {
    if (static_cast<std::size_t>(limit_ - end_) < count) grow(count);
    std::memcpy(end_, bytes, count);
    end_ += count;
  }
  // Appends `count` bytes, at most 16, of a source that has 16 readable bytes at `bytes`: a
  // fixed-size copy of 16 is two moves where a call to memcpy would cost more than the copy.
  void appendShort(const std::uint8_t* bytes, std::size_t count) {
    if (limit_ - end_ < 16) return append(bytes, count);
    std::memcpy(end_, bytes, 16);
    end_ += count;
  }
  void append(std::string_view text) {
    append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // A literal: its length is known, so the copy is a few moves in line instead of a call.
  template <std::size_t N>
  void append(const char (&text)[N]) {
    if (static_cast<std::size_t>(limit_ - end_) < N - 1) grow(N - 1);
    std::memcpy(end_, text, N - 1);
    end_ += N - 1;
  }
  // Appends `count` bytes of the area itself from offset `from`.
  void appendOwn(std::size_t from, std::size_t count) {
    if (static_cast<std::size_t>(limit_ - end_) < count) grow(count);
    std::memmove(end_, start_ + from, count);
    end_ += count;
  }
  // Opens `count` bytes at offset `at`, moving everything behind it; the gap keeps old bytes.
  void openGap(std::size_t at, std::size_t count) {
    if (static_cast<std::size_t>(limit_ - end_) < count) grow(count);
    std::memmove(start_ + at + count, start_ + at, size() - at);
    end_ += count;
  }

 private:
  void grow(std::size_t count) {
    const std::size_t size = this->size();
    std::size_t capacity = 2 * static_cast<std::size_t>(limit_ - start_);
    if (capacity < size + count) capacity = size + count;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(start_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    start_ = grown;
    end_ = grown + size;
    limit_ = grown + capacity;
  }

  std::uint8_t* start_;
  std::uint8_t* end_;
  std::uint8_t* limit_;
};

}  // namespace qf
