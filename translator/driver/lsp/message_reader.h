// The framing of the language server's input: each message is a header block of
// "Name: value" lines ended by an empty line, then exactly Content-Length bytes of JSON.
//
// The reader is fed whatever the pipe gives, in pieces of any size, and hands out whole
// messages. It never trusts the peer: a header block is bounded (kMaxHeaderBytes), a body is
// bounded (kMaxContentLength), and a broken header block is reported and skipped so that the
// next well-framed message still gets through; after bytes that are no header at all, reading
// starts again at the next "Content-Length". Bytes are consumed from the front of one
// growing buffer that is compacted, never reallocated per message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qf::lsp {

// A header block longer than this is no header block.
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// The largest body the server takes: a map script of many megabytes fits many times.
inline constexpr std::size_t kMaxContentLength = 64 * 1024 * 1024;

inline constexpr char kMessageHeaderTooLong[] = "header block longer than 8 KiB; dropped";
inline constexpr char kMessageNoContentLength[] = "header block without a Content-Length; dropped";
inline constexpr char kMessageBadContentLength[] = "Content-Length is no number; dropped";
inline constexpr char kMessageContentTooLong[] = "Content-Length above 64 MiB; message dropped";

enum class ReadStatus {
  kMessage,   // `body` holds one message's body
  kNeedMore,  // nothing complete yet: feed more bytes
  kBadFrame,  // a broken header block was skipped; `error` says why
};

struct ReadResult {
  ReadStatus status = ReadStatus::kNeedMore;
  std::string body;             // the message's body for kMessage
  const char* error = nullptr;  // one of the messages above for kBadFrame
};

class MessageReader {
 public:
  // Appends bytes as they came from the peer.
  void feed(const char* bytes, std::size_t length);
  // The next message, a framing fault, or kNeedMore. Call until kNeedMore after each feed.
  ReadResult next();
  // Bytes fed and not yet handed out.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  void consume(std::size_t length);

  std::string buffer_;
  std::size_t start_ = 0;         // first byte not yet handed out
  std::size_t skipBody_ = 0;      // bytes of a refused body still to be passed over
  std::size_t searchedUpTo_ = 0;  // bytes from start_ on known to hold no header end
  bool resync_ = false;           // after garbage: pass over bytes up to a Content-Length
};

}  // namespace qf::lsp
