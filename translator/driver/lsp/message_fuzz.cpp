// libFuzzer entry: the language server's input as a client could send it, in pieces. The first
// byte picks the piece size the reader is fed in; every message it frames goes to the server,
// whose answers go nowhere, and the server flushes its diagnostics after each piece. Built apart
// from the tests by scripts/fuzz.
//
// Besides the sanitizers' findings, a broken promise stops the run: a message handed out that
// is longer than the bound, or the same input framed differently when fed whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/lsp/message_reader.h"
#include "driver/lsp/server.h"

namespace {

using namespace qf::lsp;

class NoSink : public MessageSink {
 public:
  void send(const std::string& body) override { sent += body.size(); }
  std::size_t sent = 0;
};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// "M" + body or "F" + fault for each thing the reader hands out.
std::vector<std::string> frames(const std::uint8_t* data, std::size_t size, std::size_t piece,
                                LanguageServer* server) {
  MessageReader reader;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < size; at += piece) {
    const std::size_t length = size - at < piece ? size - at : piece;
    reader.feed(reinterpret_cast<const char*>(data + at), length);
    for (ReadResult result = reader.next(); result.status != ReadStatus::kNeedMore;
         result = reader.next()) {
      if (result.status == ReadStatus::kMessage) {
        if (result.body.size() > kMaxContentLength) broken("a body above the bound");
        out.push_back("M" + result.body);
        if (server && !server->exited()) server->handleBody(result.body);
      } else {
        out.push_back(std::string("F") + result.error);
        if (server) server->handleFrameError(result.error);
      }
    }
    if (server) server->flush();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  NoSink sink;
  LanguageServer server(sink, "0");
  const std::vector<std::string> pieces = frames(data + 1, size - 1, piece, &server);
  if (frames(data + 1, size - 1, size, nullptr) != pieces) broken("framing depends on the pieces");
  return 0;
}
