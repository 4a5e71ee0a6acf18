#include "driver/lsp/message_reader.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qf::lsp {
namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr std::size_t kHeaderEndLength = 4;
constexpr char kContentLength[] = "content-length";
constexpr char kContentLengthHeader[] = "Content-Length";
constexpr std::size_t kContentLengthName = sizeof kContentLength - 1;

char lowered(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : byte; }

bool isBlank(char byte) { return byte == ' ' || byte == '\t'; }

// Reads the header lines in [from, to); the block ends before the empty line. Each line is
// "Name: value"; names are compared without regard to case as the protocol's HTTP roots want.
// Lines that are not a Content-Length are passed over (Content-Type is the only other one).
const char* contentLengthOf(const char* from, const char* to, std::size_t& length) {
  bool found = false;
  while (from < to) {
    const char* lineEnd = static_cast<const char*>(std::memchr(from, '\n', to - from));
    if (!lineEnd) lineEnd = to;
    const char* colon = static_cast<const char*>(std::memchr(from, ':', lineEnd - from));
    if (colon && static_cast<std::size_t>(colon - from) == kContentLengthName) {
      bool same = true;
      for (std::size_t at = 0; at < kContentLengthName; ++at) {
        if (lowered(from[at]) != kContentLength[at]) same = false;
      }
      if (same) {
        const char* value = colon + 1;
        const char* valueEnd = lineEnd;
        while (value < valueEnd && isBlank(*value)) ++value;
        while (valueEnd > value && (isBlank(valueEnd[-1]) || valueEnd[-1] == '\r')) --valueEnd;
        if (value == valueEnd) return kMessageBadContentLength;
        std::size_t number = 0;
        for (const char* digit = value; digit < valueEnd; ++digit) {
          if (*digit < '0' || *digit > '9') return kMessageBadContentLength;
          // A refused body is still passed over by its exact length, so the figure must not wrap.
          if (number > (SIZE_MAX - 9) / 10) return kMessageBadContentLength;
          number = number * 10 + static_cast<std::size_t>(*digit - '0');
        }
        length = number;
        found = true;
      }
    }
    from = lineEnd + 1;
  }
  return found ? nullptr : kMessageNoContentLength;
}

}  // namespace

void MessageReader::feed(const char* bytes, std::size_t length) {
  // Compacted only when the consumed front outweighs what is left: each byte moves at most once.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes, length);
}

void MessageReader::consume(std::size_t length) {
  start_ += length;
  searchedUpTo_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

ReadResult MessageReader::next() {
  ReadResult result;
  if (skipBody_ > 0) {
    const std::size_t skipped = skipBody_ < pending() ? skipBody_ : pending();
    consume(skipped);
    skipBody_ -= skipped;
    if (skipBody_ > 0) return result;
  }
  if (resync_) {
    const std::string_view waiting(buffer_.data() + start_, pending());
    const std::size_t next = waiting.find(kContentLengthHeader);
    if (next == std::string_view::npos) {
      // All but a tail that may begin the name.
      const std::size_t tail = sizeof kContentLengthHeader - 2;
      if (waiting.size() > tail) consume(waiting.size() - tail);
      return result;
    }
    consume(next);
    resync_ = false;
  }
  const char* data = buffer_.data() + start_;
  const std::size_t available = pending();
  const std::size_t searched = available < kMaxHeaderBytes ? available : kMaxHeaderBytes;
  const char* headerEnd = nullptr;
  // The search goes on where the last one stopped: a header fed byte by byte is read once.
  for (std::size_t at = searchedUpTo_; at + kHeaderEndLength <= searched; ++at) {
    if (data[at] == '\r' && std::memcmp(data + at, kHeaderEnd, kHeaderEndLength) == 0) {
      headerEnd = data + at;
      break;
    }
  }
  if (!headerEnd) {
    searchedUpTo_ = searched >= kHeaderEndLength ? searched - (kHeaderEndLength - 1) : 0;
    if (available < kMaxHeaderBytes) return result;
    // Garbage: what follows is passed over up to the next "Content-Length", where a client's
    // next frame starts.
    consume(1);
    resync_ = true;
    result.status = ReadStatus::kBadFrame;
    result.error = kMessageHeaderTooLong;
    return result;
  }
  const std::size_t headerLength = static_cast<std::size_t>(headerEnd - data) + kHeaderEndLength;
  std::size_t bodyLength = 0;
  if (const char* fault = contentLengthOf(data, headerEnd, bodyLength)) {
    consume(headerLength);
    result.status = ReadStatus::kBadFrame;
    result.error = fault;
    return result;
  }
  if (bodyLength > kMaxContentLength) {
    consume(headerLength);
    skipBody_ = bodyLength;
    result.status = ReadStatus::kBadFrame;
    result.error = kMessageContentTooLong;
    return result;
  }
  if (available - headerLength < bodyLength) return result;
  result.status = ReadStatus::kMessage;
  result.body.assign(data + headerLength, bodyLength);
  consume(headerLength + bodyLength);
  return result;
}

}  // namespace qf::lsp
