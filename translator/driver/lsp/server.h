// The language server: JSON-RPC messages in, answers and notifications out, over the same
// parse pass, source map and error records as the native tool (analysis.h) and a small index
// of declarations per document version (symbol_index.h).
//
// Requests are answered at once, from the documents as they stand. Diagnostics wait: a change
// only marks its document, and flush() publishes for the marked ones. The loop (runServer) calls
// flush() only when no more input is waiting, so a burst of changes is parsed once, for its last
// state.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "driver/lsp/analysis.h"
#include "driver/lsp/document.h"
#include "driver/lsp/server_settings.h"
#include "driver/lsp/symbol_index.h"

namespace qf::lsp {

// Where the server's messages go: one whole JSON body each, framed by the sink.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void send(const std::string& body) = 0;
};

class LanguageServer {
 public:
  // `version`: the program's, for the client's log.
  LanguageServer(MessageSink& out, std::string version) : out_(out), version_(std::move(version)) {}

  // One message's body as the reader framed it.
  void handleBody(const std::string& body);
  // A broken frame the reader skipped: said in the client's log.
  void handleFrameError(const char* error);
  // Publishes the diagnostics of every document changed since the last flush.
  void flush();

  bool exited() const { return exited_; }
  // The process's exit code once `exit` came: 0 after a shutdown request, 1 otherwise.
  int exitCode() const { return shutdown_ ? 0 : 1; }

 private:
  // What the server knows of one open document beyond its text.
  struct DocumentState {
    int indexedVersion = -1;
    SymbolIndex index;
    std::vector<std::string> includePaths;  // each include line's file, "" when not found
    std::vector<std::string> reachable;     // every file the document includes, nearest first
    // Diagnostics: the document's own parse's, and those other documents' parses put here.
    nlohmann::json own = nlohmann::json::array();
    std::set<std::string> placedElsewhere;  // URIs this document's parse put diagnostics in
  };
  // A file read from the disk for its declarations.
  struct FileIndex {
    long long stamp = -1;
    std::string text;
    SymbolIndex index;
  };

  void handleRequest(const nlohmann::json& id, const std::string& method,
                     const nlohmann::json& params);
  void handleNotification(const std::string& method, const nlohmann::json& params);
  void respond(const nlohmann::json& id, nlohmann::json result);
  void respondError(const nlohmann::json& id, int code, const std::string& message);
  void notify(const char* method, nlohmann::json params);
  void log(int type, const std::string& message);

  nlohmann::json initialize(const nlohmann::json& params);
  void didOpen(const nlohmann::json& params);
  void didChange(const nlohmann::json& params);
  void didClose(const nlohmann::json& params);
  void markChanged(const Document& document);
  nlohmann::json definition(const nlohmann::json& params);
  nlohmann::json hover(const nlohmann::json& params);
  nlohmann::json documentSymbols(const nlohmann::json& params);
  nlohmann::json completion(const nlohmann::json& params);

  // The document and position a request names, when both exist.
  const Document* documentAt(const nlohmann::json& params, TextPosition& position);
  DocumentState& refreshed(const Document& document);
  std::string resolveInclude(const std::string& name, const Document& document) const;
  // The text and index of a file the document reaches; null when it cannot be read.
  const FileIndex* fileIndex(const std::string& path);
  nlohmann::json locationOf(const std::string& path, const Symbol& symbol, const std::string& text);
  void publish(const std::string& uri);
  void diagnose(Document& document);
  nlohmann::json diagnosticAt(const Document& document, const Finding& finding);

  MessageSink& out_;
  std::string version_;
  ServerSettings settings_;
  std::vector<std::string> settingsProblems_;
  DocumentStore documents_;
  EditorFiles files_{documents_, settings_.root};
  std::map<std::string, DocumentState> states_;
  std::map<std::string, FileIndex> fileIndexes_;
  // The diagnostics a document's parse put in other open documents: by the parsed document's
  // URI, then by the URI they show in.
  std::map<std::string, std::map<std::string, nlohmann::json>> foreign_;
  std::set<std::string> changed_;   // URIs whose diagnostics are due
  std::string lastCheckerProblem_;  // why the JASS checker could not run, as last logged
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

// Serves the protocol over the descriptors until `exit` or the input's end; gives the exit code.
int runServer(int input, int output, const std::string& version);

}  // namespace qf::lsp
