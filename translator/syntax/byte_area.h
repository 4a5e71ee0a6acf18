// A growable byte area for the syntax phase's line buffer, locals area, body area and
// pre-statement buffer. Each starts with the room a large function needs and is reused for
// every line and function, so a run allocates only when one line or function is bigger than
// anything before it. Offsets into an area stay valid when it grows; pointers do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qf {

class ByteArea {
 public:
  explicit ByteArea(std::size_t capacity) : bytes_(capacity) {}

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return end_; }
  bool empty() const { return end_ == 0; }
  std::uint8_t& operator[](std::size_t index) { return bytes_[index]; }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }

  void clear() { end_ = 0; }
  // Cuts the area back to `size` bytes (never longer than it is).
  void truncate(std::size_t size) { end_ = size; }

  void put(std::uint8_t byte) {
    if (end_ == bytes_.size()) grow(1);
    bytes_[end_++] = byte;
  }
  void append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (bytes_.size() - end_ < count) grow(count);
    std::memcpy(bytes_.data() + end_, bytes, count);
    end_ += count;
  }
  void append(std::string_view text) {
    append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // Appends `count` bytes of the area itself from `from` (which may be anywhere before the end).
  void appendOwn(std::size_t from, std::size_t count) {
    if (bytes_.size() - end_ < count) grow(count);
    std::memmove(bytes_.data() + end_, bytes_.data() + from, count);
    end_ += count;
  }
  // Opens `count` bytes at `at`, moving everything behind it; the gap keeps its old bytes.
  void openGap(std::size_t at, std::size_t count) {
    if (bytes_.size() - end_ < count) grow(count);
    std::memmove(bytes_.data() + at + count, bytes_.data() + at, end_ - at);
    end_ += count;
  }

 private:
  void grow(std::size_t count) {
    std::size_t capacity = bytes_.size() * 2;
    if (capacity < end_ + count) capacity = end_ + count;
    bytes_.resize(capacity);
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t end_ = 0;
};

}  // namespace qf
