/*
 * Runs a language server over a pair of file descriptors: runServer reads framed bodies and passes
 * them to handleBody, which checks the JSON-RPC envelope, dispatches requests and notifications,
 * and answers requests at once through the MessageSink. Edits only add URIs to changed_; flush()
 * later diagnoses each one, and diagnose() moves findings in included files onto the include line
 * and copies them into the included file's open document through foreign_. Per-document indexes in
 * states_ and per-file indexes in fileIndexes_ are rebuilt lazily by refreshed() and fileIndex(),
 * and markChanged() invalidates them. Every request except initialize needs initialize first, and
 * requests are refused after shutdown.
 */
#include "driver/lsp/server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "driver/lsp/message_reader.h"

namespace qf::lsp {
namespace {

using nlohmann::json;

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
// Sent for any request other than initialize that arrives before it.
constexpr int kServerNotInitialized = -32002;

// window/logMessage types.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;

// Protocol enumerations the answers use.
constexpr int kSyncIncremental = 2;
constexpr int kSeverityError = 1;
constexpr int kMarkdown = 0;  // index into kMarkupKinds
constexpr const char* kMarkupKinds[] = {"markdown"};

// Maps each SymbolKind to the protocol number named on its case; a value outside the switch falls
// through to 13, the same number kGlobal gets.
int symbolKindOf(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kDefine:
      return 14;  // Constant
    case SymbolKind::kTextMacro:
      return 2;  // Module
    case SymbolKind::kFunction:
      return 12;  // Function
    case SymbolKind::kMethod:
      return 6;  // Method
    case SymbolKind::kGlobal:
      return 13;  // Variable
    case SymbolKind::kStruct:
      return 23;  // Struct
    case SymbolKind::kLibrary:
      return 4;  // Package
    case SymbolKind::kScope:
      return 3;  // Namespace
  }
  return 13;
}

// Only defines, functions and globals get a completion kind; the 0 for every other kind tells
// completion() to leave that symbol out.
int completionKindOf(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::kDefine:
      return 21;  // Constant
    case SymbolKind::kFunction:
      return 3;  // Function
    case SymbolKind::kGlobal:
      return 6;  // Variable
    default:
      return 0;
  }
}

// Bytes that are no UTF-8 (a script in the map editor's code page) are written as U+FFFD.
std::string serialized(const json& message) {
  // An indent of -1 gives a single-line body, and ensure_ascii false keeps valid UTF-8 unescaped;
  // the replace handler stops dump from throwing on bad bytes.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Builds a range on one line from a byte column and a byte length, converting both ends to the
// protocol's units through unitsOfBytes against the given line text.
json rangeOn(std::string_view line, std::uint32_t number, std::uint32_t column,
             std::uint32_t length) {
  return json{{"start", {{"line", number}, {"character", unitsOfBytes(line, column)}}},
              {"end", {{"line", number}, {"character", unitsOfBytes(line, column + length)}}}};
}

// The line `number` (0-based) of `text`, without its line end.
std::string_view lineOf(std::string_view text, std::uint32_t number) {
  std::size_t start = 0;
  for (std::uint32_t line = 0; line < number; ++line) {
    const std::size_t end = text.find_first_of("\r\n", start);
    // A text with fewer lines than asked gives an empty view.
    if (end == std::string_view::npos) return {};
    // A \r followed by \n counts as one line end and skips two bytes; a lone \r or \n skips one.
    // E.g. "a\r\nb" with number 1: end is 1, start becomes 3, and the result is "b".
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  const std::size_t end = text.find_first_of("\r\n", start);
  // The last line has no line end, so it runs to the end of the text.
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The code of a fixed message: "[15] Critical error: ..." gives "15".
std::string codeOf(const std::string& message) {
  // Needs at least four bytes and a leading '['. With "[15] ..." close is 3, and substr(1, 2)
  // gives "15".
  if (message.size() < 4 || message[0] != '[') return {};
  const std::size_t close = message.find(']');
  return close == std::string::npos ? std::string() : message.substr(1, close - 1);
}

long long stampOf(const std::string& path) {
  struct stat status;
  // A missing path, or anything but a regular file, gives -1, which fileIndex() treats as
  // unreadable.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  // Combines the modification time in nanoseconds with the size, so the stamp changes when either
  // one does; fileIndex() only compares it for equality and checks its sign.
  return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec +
         static_cast<long long>(status.st_size) * 31;
}

}  // namespace

// Every answer echoes the request's id as given, whether string, integer or null.
void LanguageServer::respond(const json& id, json result) {
  out_.send(serialized(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}));
}

void LanguageServer::respondError(const json& id, int code, const std::string& message) {
  out_.send(serialized(
      json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}));
}

void LanguageServer::notify(const char* method, json params) {
  out_.send(
      serialized(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

void LanguageServer::log(int type, const std::string& message) {
  notify("window/logMessage", json{{"type", type}, {"message", "quillforge: " + message}});
}

// A broken frame gets no response because no id can be read from it; it only reaches the client's
// log, as an error.
void LanguageServer::handleFrameError(const char* error) { log(kLogError, error); }

void LanguageServer::handleBody(const std::string& body) {
  // With allow_exceptions false, bad JSON yields a discarded value instead of a throw.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    // No id could be read, so the error answers with a null id.
    respondError(nullptr, kParseError, "the message is no JSON");
    return;
  }
  if (!message.is_object()) {
    respondError(nullptr, kInvalidRequest, "the message is no JSON object");
    return;
  }
  const auto id = message.find("id");
  const auto method = message.find("method");
  const bool hasId = id != message.end();
  // An id that is present must be a string, an integer or null; any other kind is refused with a
  // null id.
  if (hasId && !id->is_string() && !id->is_number_integer() && !id->is_null()) {
    respondError(nullptr, kInvalidRequest, "the id is no number or string");
    return;
  }
  if (method == message.end()) {
    // A response to a request of ours (the server sends none that want one); a message with
    // neither method nor result is broken.
    if (hasId && (message.contains("result") || message.contains("error"))) return;
    // A message with neither a method nor a result is answered with its own id when it has one.
    respondError(hasId ? *id : json(nullptr), kInvalidRequest, "the message has no method");
    return;
  }
  if (!method->is_string()) {
    // A notification may not be answered, so a bad method there is only logged.
    if (hasId)
      respondError(*id, kInvalidRequest, "the method is no string");
    else
      log(kLogError, "a notification whose method is no string; dropped");
    return;
  }
  // A missing params becomes an empty object; the handlers read it with at(), and its failures are
  // json exceptions caught below.
  const json params = message.value("params", json::object());
  const std::string name = method->get<std::string>();
  try {
    if (hasId) {
      handleRequest(*id, name, params);
    } else {
      handleNotification(name, params);
    }
  } catch (const json::exception& error) {
    // A parameter of the wrong kind: nlohmann's accessors throw, the message is refused whole.
    if (hasId) {
      respondError(*id, kInvalidParams, std::string("invalid params: ") + error.what());
    } else {
      log(kLogError, name + ": invalid params: " + error.what());
    }
  }
}

void LanguageServer::handleRequest(const json& id, const std::string& method, const json& params) {
  // initialize is the only request accepted before initialization, and only once.
  if (method == "initialize") {
    if (initialized_) {
      respondError(id, kInvalidRequest, "initialize came twice");
      return;
    }
    respond(id, initialize(params));
    return;
  }
  // Checked before shutdown_, so a request that comes before initialize always gets
  // kServerNotInitialized.
  if (!initialized_) {
    respondError(id, kServerNotInitialized, "the server is not initialized");
    return;
  }
  if (shutdown_) {
    respondError(id, kInvalidRequest, "the server is shut down");
    return;
  }
  if (method == "shutdown") {
    // From here on the check above refuses every request; only the exit notification still acts.
    shutdown_ = true;
    respond(id, nullptr);
  } else if (method == "textDocument/definition") {
    // These answer from the current text, without waiting for flush().
    respond(id, definition(params));
  } else if (method == "textDocument/hover") {
    respond(id, hover(params));
  } else if (method == "textDocument/documentSymbol") {
    respond(id, documentSymbols(params));
  } else if (method == "textDocument/completion") {
    respond(id, completion(params));
  } else {
    respondError(id, kMethodNotFound, "unknown method " + method);
  }
}

void LanguageServer::handleNotification(const std::string& method, const json& params) {
  // exit acts in any state; exited_ stops runServer's loop, and exitCode() depends on whether
  // shutdown came first.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shutdown_) return;  // the protocol drops these
  if (method == "initialized") {
    // Problems found while reading the settings during initialize are logged only once the client
    // sends initialized.
    for (const std::string& problem : settingsProblems_) log(kLogWarning, problem);
  } else if (method == "textDocument/didOpen") {
    didOpen(params);
  } else if (method == "textDocument/didChange") {
    didChange(params);
  } else if (method == "textDocument/didSave") {
    // includeText is false and the text is already current, so a save only marks the document
    // again.
    if (const Document* document = documents_.find(params.at("textDocument").at("uri"))) {
      markChanged(*document);
    }
  } else if (method == "textDocument/didClose") {
    didClose(params);
  } else if (method == "workspace/didChangeConfiguration") {
    std::vector<std::string> problems;
    const json& all = params.value("settings", json::object());
    // Settings may arrive nested under a "quillforge" key or bare; the nested section is used when
    // it is present.
    applySettings(all.is_object() && all.contains("quillforge") ? all["quillforge"] : all,
                  settings_, problems);
    // The settings file is applied after the client's values, in the same order as in initialize.
    readSettingsFile(settings_, problems);
    for (const std::string& problem : problems) log(kLogWarning, problem);
    // New settings can change include lookup and results, so every open document is marked and
    // every cached file index is dropped; indexedVersion -1 makes refreshed() rebuild each state.
    for (auto& [uri, document] : documents_.all()) changed_.insert(uri);
    fileIndexes_.clear();
    for (auto& [uri, state] : states_) state.indexedVersion = -1;
  }
}

json LanguageServer::initialize(const json& params) {
  // The root comes from rootUri, then rootPath, then the first workspace folder, and finally the
  // working directory.
  initialized_ = true;
  std::string root;
  if (params.contains("rootUri") && params["rootUri"].is_string()) {
    root = pathOfUri(params["rootUri"].get<std::string>());
  } else if (params.contains("rootPath") && params["rootPath"].is_string()) {
    root = params["rootPath"].get<std::string>();
  }
  if (root.empty() && params.contains("workspaceFolders") &&
      params["workspaceFolders"].is_array() && !params["workspaceFolders"].empty() &&
      params["workspaceFolders"][0].is_object()) {
    root = pathOfUri(params["workspaceFolders"][0].value("uri", ""));
  }
  if (root.empty()) {
    char current[4096];
    // When getcwd fails, "." is used instead.
    root = getcwd(current, sizeof current) ? current : ".";
  }
  settings_.root = absoluteIn("/", root);
  if (params.contains("initializationOptions")) {
    // initializationOptions go before the settings file; their problems wait in settingsProblems_
    // until initialized arrives.
    applySettings(params["initializationOptions"], settings_, settingsProblems_);
  }
  readSettingsFile(settings_, settingsProblems_);
  // Advertises incremental sync, which didChange handles with ranged replacements, and saves
  // without text, which the didSave branch relies on.
  return json{
      {"capabilities",
       {{"textDocumentSync",
         {{"openClose", true}, {"change", kSyncIncremental}, {"save", {{"includeText", false}}}}},
        {"definitionProvider", true},
        {"hoverProvider", true},
        {"documentSymbolProvider", true},
        {"completionProvider", {{"resolveProvider", false}}}}},
      {"serverInfo", {{"name", "quillforge"}, {"version", version_}}}};
}

void LanguageServer::didOpen(const json& params) {
  const json& item = params.at("textDocument");
  // A missing version defaults to 0; uri and text must be present, or at() throws and the
  // notification is logged and dropped.
  Document& document = documents_.open(item.at("uri").get<std::string>(), item.value("version", 0),
                                       item.at("text").get<std::string>());
  // A state left from an earlier opening of the same URI is dropped, so refreshed() rebuilds even
  // if the version number repeats.
  states_.erase(document.uri());
  markChanged(document);
}

void LanguageServer::didChange(const json& params) {
  const json& identifier = params.at("textDocument");
  Document* document = documents_.find(identifier.at("uri").get<std::string>());
  if (!document) {
    log(kLogWarning, "a change of a document that is not open; dropped");
    return;
  }
  // A change without a version counts as one past the current version.
  const int version = identifier.value("version", document->version() + 1);
  // Changes apply in order, each to the text the previous one left; a change without a range
  // replaces the whole text.
  for (const json& change : params.at("contentChanges")) {
    const std::string& text = change.at("text").get_ref<const std::string&>();
    if (!change.contains("range")) {
      document->setText(text, version);
      continue;
    }
    const json& range = change["range"];
    const TextPosition start{range.at("start").at("line").get<std::uint32_t>(),
                             range.at("start").at("character").get<std::uint32_t>()};
    const TextPosition end{range.at("end").at("line").get<std::uint32_t>(),
                           range.at("end").at("character").get<std::uint32_t>()};
    document->replace(start, end, text, version);
  }
  // The document is marked once after all changes, so diagnostics wait for flush().
  markChanged(*document);
}

void LanguageServer::didClose(const json& params) {
  // Drops the document's state and every diagnostic its parse put elsewhere, clears its own
  // diagnostics in the client, then republishes the documents that had held its findings.
  const std::string uri = params.at("textDocument").at("uri").get<std::string>();
  const Document* document = documents_.find(uri);
  if (!document) return;
  // Documents that include this one read it from the disk again.
  markChanged(*document);
  const auto state = states_.find(uri);
  std::set<std::string> touched;
  if (state != states_.end()) {
    // The set is copied before the state is erased because it names the documents to republish.
    touched = state->second.placedElsewhere;
    states_.erase(state);
  }
  documents_.close(uri);
  // markChanged above added this URI, so it is taken out again; other documents that reach this
  // path stay marked and read it from the disk.
  changed_.erase(uri);
  foreign_.erase(uri);
  // Findings this document placed in others are dropped, and so are findings others placed in it.
  for (auto& [from, placed] : foreign_) placed.erase(uri);
  for (auto& [other, otherState] : states_) otherState.placedElsewhere.erase(uri);
  // An empty list clears what the client shows for the closed document.
  notify("textDocument/publishDiagnostics", json{{"uri", uri}, {"diagnostics", json::array()}});
  for (const std::string& other : touched) {
    if (documents_.find(other)) publish(other);
  }
}

// Marks the document, drops the cached index of its path, and marks each document whose reachable
// list contains that path. E.g. if a.j includes b.j and b.j is edited, a.j's URI is marked too.
void LanguageServer::markChanged(const Document& document) {
  changed_.insert(document.uri());
  fileIndexes_.erase(document.path());
  for (auto& [uri, state] : states_) {
    for (const std::string& path : state.reachable) {
      if (path == document.path()) changed_.insert(uri);
    }
  }
}

std::string LanguageServer::resolveInclude(const std::string& name,
                                           const Document& document) const {
  // The parse pass's order: the library folder, the script's folder, the name as written.
  const std::string candidates[] = {
      absoluteIn("/", libraryFolderOf(settings_) + name),
      document.path().empty()
          ? std::string()
          : absoluteIn("/", document.path().substr(0, document.path().rfind('/') + 1) + name),
      absoluteIn(settings_.root, name)};
  // The first candidate that exists wins; an empty candidate, from a document with no path, is
  // skipped, and no match gives "".
  for (const std::string& candidate : candidates) {
    if (!candidate.empty() && files_.exists(candidate)) return candidate;
  }
  return {};
}

const LanguageServer::FileIndex* LanguageServer::fileIndex(const std::string& path) {
  // An open document's text takes priority over the disk copy.
  if (const Document* open = documents_.findPath(path)) {
    FileIndex& entry = fileIndexes_[path];
    if (entry.stamp != -2 || entry.text != open->text()) {
      // -2 marks an entry filled from the editor, so once the document closes the disk stamp
      // differs and the file is read again.
      entry.stamp = -2;  // from the editor
      entry.text = open->text();
      entry.index = indexSymbols(entry.text);
    }
    return &entry;
  }
  const long long stamp = stampOf(path);
  // Unreadable paths and paths that are not regular files give null, and every caller skips them.
  if (stamp < 0) return nullptr;
  FileIndex& entry = fileIndexes_[path];
  // The file is read again only when its stamp differs from the one cached.
  if (entry.stamp != stamp) {
    std::vector<std::uint8_t> bytes;
    // A failed read returns null and leaves the entry's stamp, text and index as they were.
    if (files_.readFile(path, bytes) != IncludeRead::kDone) return nullptr;
    entry.stamp = stamp;
    entry.text.assign(bytes.begin(), bytes.end());
    entry.index = indexSymbols(entry.text);
  }
  return &entry;
}

LanguageServer::DocumentState& LanguageServer::refreshed(const Document& document) {
  DocumentState& state = states_[document.uri()];
  // A matching, non-negative version reuses the state; -1 always forces a rebuild, which is how
  // the server invalidates a state.
  if (state.indexedVersion == document.version() && state.indexedVersion >= 0) return state;
  state.indexedVersion = document.version();
  state.index = indexSymbols(document.text());
  state.includePaths.clear();
  state.reachable.clear();
  // Every file reached through the include lines, nearest first; each file once.
  std::set<std::string> seen;
  std::vector<std::string> queue;
  for (const IncludeLine& include : state.index.includes) {
    // includePaths stays parallel to index.includes, one entry per include line; definition() and
    // diagnose() index both lists with the same number.
    state.includePaths.push_back(resolveInclude(include.name, document));
    if (!state.includePaths.back().empty() && seen.insert(state.includePaths.back()).second) {
      queue.push_back(state.includePaths.back());
    }
  }
  // Breadth-first: nested files are appended after the direct ones as the walk goes, and seen
  // keeps each file once even with include cycles. E.g. a includes b and c, and b includes d:
  // reachable is b, c, d.
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::string path = queue[next];
    state.reachable.push_back(path);
    const FileIndex* included = fileIndex(path);
    // An unreadable file stays in reachable but adds no includes.
    if (!included) continue;
    for (const IncludeLine& include : included->index.includes) {
      // Nested include names resolve against the open document's folder, not the folder of the
      // file that holds them.
      const std::string found = resolveInclude(include.name, document);
      if (!found.empty() && seen.insert(found).second) queue.push_back(found);
    }
  }
  return state;
}

const Document* LanguageServer::documentAt(const json& params, TextPosition& position) {
  const Document* document =
      documents_.find(params.at("textDocument").at("uri").get<std::string>());
  if (!document) return nullptr;
  // Without a position the document is returned alone, and position is left as it was.
  if (!params.contains("position")) return document;
  position.line = params["position"].at("line").get<std::uint32_t>();
  position.character = params["position"].at("character").get<std::uint32_t>();
  // A position outside the document gives null, which each request answers with an empty result.
  return document->contains(position) ? document : nullptr;
}

json LanguageServer::locationOf(const std::string& path, const Symbol& symbol,
                                const std::string& text) {
  // The line text comes from the file that holds the symbol, so its byte columns convert against
  // that file.
  return json{
      {"uri", uriOfPath(path)},
      {"range", rangeOn(lineOf(text, symbol.line), symbol.line, symbol.column, symbol.length)}};
}

namespace {

// The name under the cursor: its byte span in the line.
std::string_view nameAt(std::string_view line, std::uint32_t column, std::uint32_t& begin) {
  // Widens from the column in both directions over name bytes. E.g. "call foo(x)" with column 8,
  // on the '(': begin walks back to 5, end stays 8, and the result is "foo".
  std::uint32_t end = column;
  begin = column;
  while (begin > 0 && isNameByte(line[begin - 1])) --begin;
  while (end < line.size() && isNameByte(line[end])) ++end;
  return line.substr(begin, end - begin);
}

}  // namespace

json LanguageServer::definition(const json& params) {
  TextPosition position;
  const Document* document = documentAt(params, position);
  if (!document) return nullptr;
  DocumentState& state = refreshed(*document);
  const std::string_view line = document->lineText(position.line);
  // The protocol's position is converted to a byte column to match the index's byte columns.
  const std::uint32_t column = bytesOfUnits(line, position.character);
  for (std::size_t index = 0; index < state.index.includes.size(); ++index) {
    const IncludeLine& include = state.index.includes[index];
    // A cursor up to one byte before or after an include name jumps to the start of that file.
    // E.g. a name at column 10 with length 5 matches columns 9 through 16.
    if (include.line == position.line && column + 1 >= include.column &&
        column <= include.column + include.length + 1) {
      // An include whose file was not found has no definition.
      if (state.includePaths[index].empty()) return nullptr;
      return json{
          {"uri", uriOfPath(state.includePaths[index])},
          {"range",
           {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
    }
  }
  std::uint32_t begin = 0;
  const std::string_view name = nameAt(line, column, begin);
  if (name.empty()) return nullptr;
  // The document's own declarations are searched first, then each reachable file nearest first, so
  // a local name hides one from an include.
  if (const Symbol* symbol = state.index.find(name)) {
    // A document with no path uses the path taken from its URI.
    return locationOf(document->path().empty() ? pathOfUri(document->uri()) : document->path(),
                      *symbol, document->text());
  }
  for (const std::string& path : state.reachable) {
    const FileIndex* included = fileIndex(path);
    if (!included) continue;
    if (const Symbol* symbol = included->index.find(name)) {
      return locationOf(path, *symbol, included->text);
    }
  }
  return nullptr;
}

json LanguageServer::hover(const json& params) {
  TextPosition position;
  const Document* document = documentAt(params, position);
  if (!document) return nullptr;
  DocumentState& state = refreshed(*document);
  const std::string_view line = document->lineText(position.line);
  std::uint32_t begin = 0;
  const std::string_view name = nameAt(line, bytesOfUnits(line, position.character), begin);
  if (name.empty()) return nullptr;
  // Uses the same search order as definition().
  const Symbol* symbol = state.index.find(name);
  for (std::size_t next = 0; !symbol && next < state.reachable.size(); ++next) {
    if (const FileIndex* included = fileIndex(state.reachable[next])) {
      symbol = included->index.find(name);
    }
  }
  if (!symbol) return nullptr;
  std::string text;
  // A define shows its detail; away from its definition, the use under the cursor is also
  // expanded.
  if (symbol->kind == SymbolKind::kDefine) {
    text = "```\ndefine " + symbol->detail + "\n```";
    // The cursor is at the definition only when it is on the symbol's line and the symbol came
    // from this document's own index.
    const bool atDefinition = symbol->line == position.line && state.index.find(name) == symbol;
    if (!atDefinition) {
      // The use with its arguments, when parentheses follow the name on this line.
      std::size_t end = begin + name.size();
      // Parentheses are balanced from the '(' right after the name. E.g. for "f(a(b))c": depth
      // reaches 0 at the second ')', end becomes 7, and the span is "f(a(b))"; unclosed
      // parentheses run to the line's end.
      if (end < line.size() && line[end] == '(') {
        int depth = 0;
        for (; end < line.size(); ++end) {
          if (line[end] == '(') ++depth;
          if (line[end] == ')' && --depth == 0) {
            ++end;
            break;
          }
        }
      }
      const std::string expansion =
          expandUse(*document, position.line, line.substr(begin, end - begin), settings_, files_);
      // An empty expansion adds nothing to the hover text.
      if (!expansion.empty()) text += "\n\nexpands here to:\n```\n" + expansion + "\n```";
    }
  } else if (symbol->kind == SymbolKind::kTextMacro) {
    text = "```\n//! textmacro " + symbol->name + " " + symbol->detail + "\n```";
  } else {
    text = "```\n" + symbol->detail + "\n```";
  }
  // The range covers only the name, not its arguments.
  return json{
      {"contents", {{"kind", kMarkupKinds[kMarkdown]}, {"value", text}}},
      {"range", rangeOn(line, position.line, begin, static_cast<std::uint32_t>(name.size()))}};
}

json LanguageServer::documentSymbols(const json& params) {
  TextPosition position;
  const Document* document = documentAt(params, position);
  json symbols = json::array();
  // A missing document gives an empty array, not null.
  if (!document) return symbols;
  const DocumentState& state = refreshed(*document);
  for (const Symbol& symbol : state.index.symbols) {
    const std::string_view first = document->lineText(symbol.line);
    const std::string_view last = document->lineText(symbol.lastLine);
    // The full range runs from column 0 of the first line to the largest byte column on lastLine;
    // the selection range is the name alone.
    json entry{
        {"name", symbol.name},
        {"kind", symbolKindOf(symbol.kind)},
        {"range",
         {{"start", {{"line", symbol.line}, {"character", 0}}},
          {"end", {{"line", symbol.lastLine}, {"character", unitsOfBytes(last, UINT32_MAX)}}}}},
        {"selectionRange", rangeOn(first, symbol.line, symbol.column, symbol.length)}};
    if (!symbol.detail.empty()) entry["detail"] = symbol.detail;
    symbols.push_back(std::move(entry));
  }
  return symbols;
}

json LanguageServer::completion(const json& params) {
  TextPosition position;
  const Document* document = documentAt(params, position);
  json items = json::array();
  if (!document) return items;
  const DocumentState& state = refreshed(*document);
  // named holds each label offered so far, so a name declared in several places appears once, from
  // the nearest.
  std::set<std::string> named;
  const auto offer = [&](const SymbolIndex& index) {
    for (const Symbol& symbol : index.symbols) {
      const int kind = completionKindOf(symbol.kind);
      if (kind == 0 || !named.insert(symbol.name).second) continue;
      json item{{"label", symbol.name}, {"kind", kind}};
      if (!symbol.detail.empty()) item["detail"] = symbol.detail;
      items.push_back(std::move(item));
    }
  };
  // The document's own symbols are offered first, then each reachable file's in order.
  offer(state.index);
  const std::vector<std::string> reachable = state.reachable;
  for (const std::string& path : reachable) {
    if (const FileIndex* included = fileIndex(path)) offer(included->index);
  }
  // isIncomplete false lets the client filter this list itself as typing goes on.
  return json{{"isIncomplete", false}, {"items", std::move(items)}};
}

json LanguageServer::diagnosticAt(const Document& document, const Finding& finding) {
  const auto rangeOf = [&](const FoundPlace& place) {
    if (place.line == 0) return rangeOn({}, 0, 0, 0);
    const Document* open = documents_.findPath(place.path);
    // Finding places are 1-based and are shifted to 0-based; the line text comes from the open
    // document when there is one, or else from the text the finding carried.
    const std::string_view line =
        open ? open->lineText(place.line - 1) : std::string_view(place.lineText);
    return rangeOn(line, place.line - 1, place.column - 1, place.width);
  };
  (void)document;
  json related = json::array();
  for (const FoundNote& note : finding.notes) {
    related.push_back(
        json{{"location", {{"uri", uriOfPath(note.place.path)}, {"range", rangeOf(note.place)}}},
             {"message", note.message}});
  }
  json diagnostic{{"range", rangeOf(finding.place)},
                  {"severity", kSeverityError},
                  {"source", finding.source},
                  {"message", finding.message}};
  // The code is taken from a "[n]" prefix of the message when the message has one.
  const std::string code = codeOf(finding.message);
  if (!code.empty()) diagnostic["code"] = code;
  if (!related.empty()) diagnostic["relatedInformation"] = std::move(related);
  return diagnostic;
}

void LanguageServer::diagnose(Document& document) {
  // Analyses the document, keeps findings in it as its own, moves findings in included files onto
  // the include line that leads there, and copies them into that file's document when it is open.
  DocumentState& state = refreshed(document);
  const Analysis analysis = analyzeDocument(document, settings_, files_);
  // Said once, not at every change: the settings or the machine must change first.
  if (analysis.checkerProblem != lastCheckerProblem_) {
    lastCheckerProblem_ = analysis.checkerProblem;
    if (!lastCheckerProblem_.empty()) log(kLogWarning, lastCheckerProblem_);
  }
  const std::string self = document.path();
  // The old set is kept so documents that held findings from the last parse but get none now are
  // republished and cleared.
  std::set<std::string> touched = std::move(state.placedElsewhere);
  state.placedElsewhere.clear();
  state.own = json::array();
  std::map<std::string, json> elsewhere;
  for (const Finding& finding : analysis.findings) {
    const bool here = finding.place.path == self || finding.place.line == 0;
    if (here) {
      state.own.push_back(diagnosticAt(document, finding));
      continue;
    }
    // In an included file: shown on the include line that leads there, and in that file
    // too when the editor has it open.
    Finding onInclude = finding;
    // Fallback place, the first line, used when no include line is found that leads to the file.
    onInclude.place = FoundPlace{self, 1, 1, 1, std::string(document.lineText(0))};
    // Tries each include line in order and takes the first that reaches the finding's file,
    // directly or through nested includes resolved as refreshed() resolves them.
    for (std::size_t index = 0; index < state.index.includes.size(); ++index) {
      const std::string& path = state.includePaths[index];
      if (path.empty()) continue;
      bool leads = path == finding.place.path;
      if (!leads) {
        // Reached through that file's own includes.
        std::vector<std::string> queue{path};
        std::set<std::string> seen{path};
        for (std::size_t next = 0; next < queue.size() && !leads; ++next) {
          const FileIndex* included = fileIndex(queue[next]);
          if (!included) continue;
          for (const IncludeLine& include : included->index.includes) {
            const std::string found = resolveInclude(include.name, document);
            if (found == finding.place.path) leads = true;
            if (!found.empty() && seen.insert(found).second) queue.push_back(found);
          }
        }
      }
      if (leads) {
        const IncludeLine& include = state.index.includes[index];
        // Include positions are 0-based and FoundPlace is 1-based, hence the +1; an include of
        // zero length still gets width 1.
        onInclude.place = FoundPlace{self, include.line + 1, include.column + 1,
                                     include.length > 0 ? include.length : 1,
                                     std::string(document.lineText(include.line))};
        break;
      }
    }
    // The message names the place in the included file as path:line:column, and the first note
    // points there so the client can link to it.
    const std::string where = shownPathIn(settings_.root, finding.place.path) + ":" +
                              std::to_string(finding.place.line) + ":" +
                              std::to_string(finding.place.column);
    onInclude.message += "\nin the included file " + where;
    onInclude.notes.insert(onInclude.notes.begin(), FoundNote{finding.place, finding.message});
    state.own.push_back(diagnosticAt(document, onInclude));
    if (const Document* open = documents_.findPath(finding.place.path)) {
      // The copy for the included file's own document keeps the finding's original place.
      elsewhere[open->uri()].push_back(diagnosticAt(*open, finding));
    }
  }
  // Diagnostics this parse put in other documents are kept in those documents' lists under the
  // key of this one, so each document shows its own and what its includers found.
  foreign_[document.uri()] = elsewhere;
  for (const auto& [uri, list] : elsewhere) {
    state.placedElsewhere.insert(uri);
    touched.insert(uri);
  }
  publish(document.uri());
  for (const std::string& uri : touched) {
    // This document is published first, then each other open document that held or now holds its
    // findings.
    if (uri != document.uri() && documents_.find(uri)) publish(uri);
  }
}

// Joins the document's own diagnostics with those other documents' parses placed in it, skips
// exact duplicates, and sends the result with the document's version.
void LanguageServer::publish(const std::string& uri) {
  const Document* document = documents_.find(uri);
  if (!document) return;
  json all = json::array();
  const auto own = states_.find(uri);
  if (own != states_.end()) {
    for (const json& diagnostic : own->second.own) all.push_back(diagnostic);
  }
  for (const auto& [from, placed] : foreign_) {
    // The document's own foreign_ entry holds what it put in others, not in itself.
    if (from == uri) continue;
    const auto here = placed.find(uri);
    if (here == placed.end()) continue;
    // The document's own parse may have found the same error where an includer did.
    for (const json& diagnostic : here->second) {
      if (std::find(all.begin(), all.end(), diagnostic) == all.end()) all.push_back(diagnostic);
    }
  }
  notify("textDocument/publishDiagnostics",
         json{{"uri", uri}, {"version", document->version()}, {"diagnostics", std::move(all)}});
}

void LanguageServer::flush() {
  const std::set<std::string> due = std::move(changed_);
  // After the move changed_ is only in a valid state, not known to be empty, so clear() empties it
  // for the next round of marks.
  changed_.clear();
  for (const std::string& uri : due) {
    // URIs closed since they were marked are skipped.
    if (Document* document = documents_.find(uri)) diagnose(*document);
  }
}

namespace {

// Frames each body with a Content-Length header giving its byte count and writes the whole frame,
// looping over partial writes and retrying on EINTR.
class DescriptorSink : public MessageSink {
 public:
  explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}
  void send(const std::string& body) override {
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t written = 0;
    while (written < frame.size()) {
      const ssize_t count = write(descriptor_, frame.data() + written, frame.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;  // the client is gone; the input's end follows
      written += static_cast<std::size_t>(count);
    }
  }

 private:
  int descriptor_;
};

// A zero timeout makes poll only check; any reported event, a hang-up included, counts as waiting
// input.
bool inputWaiting(int descriptor) {
  pollfd entry{descriptor, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

}  // namespace

// Reads up to 64 KiB at a time; a chunk may hold several messages or only part of one, so next()
// is drained until it needs more.
int runServer(int input, int output, const std::string& version) {
  DescriptorSink sink(output);
  LanguageServer server(sink, version);
  MessageReader reader;
  std::vector<char> chunk(64 * 1024);
  while (!server.exited()) {
    const ssize_t count = read(input, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    // End of input or a read error ends the loop with exitCode(): 1 unless shutdown came first.
    if (count <= 0) return server.exitCode();
    reader.feed(chunk.data(), static_cast<std::size_t>(count));
    for (ReadResult result = reader.next(); result.status != ReadStatus::kNeedMore;
         result = reader.next()) {
      if (result.status == ReadStatus::kMessage) {
        server.handleBody(result.body);
      } else {
        server.handleFrameError(result.error);
      }
      // exit is checked after every message, so later messages in the same chunk are not handled.
      if (server.exited()) return server.exitCode();
    }
    // Diagnostics only once the pipe is drained: a burst of changes is parsed for its last state.
    if (!inputWaiting(input)) server.flush();
  }
  return server.exitCode();
}

}  // namespace qf::lsp
