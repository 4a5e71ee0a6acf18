// What the language server asks the parse pass: a document's critical error at the user's
// places, and the expansion of a define's use. Both run the translator's own passes over the
// editor's text, with included files read from the editor first (EditorFiles); the places come
// from the source map exactly as the native tool's report has them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse_environment.h"
#include "driver/lsp/document.h"
#include "driver/lsp/server_settings.h"
#include "parse/source_map.h"

namespace qf::lsp {

// The open documents by URI.
class DocumentStore {
 public:
  Document* find(const std::string& uri);
  const Document* findPath(const std::string& path) const;
  Document& open(std::string uri, int version, std::string text);
  void close(const std::string& uri) { documents_.erase(uri); }
  std::map<std::string, Document>& all() { return documents_; }

 private:
  std::map<std::string, Document> documents_;
};

// Included files and the files a report quotes: the editor's unsaved text of an open document
// first, the disk otherwise. Relative paths are taken from the workspace folder.
class EditorFiles : public IncludeReader, public SourceFiles {
 public:
  EditorFiles(const DocumentStore& documents, const std::string& root)
      : documents_(documents), root_(root) {}
  IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) override;
  bool read(std::uint32_t file, const std::string& name, std::vector<std::uint8_t>& bytes) override;
  // Whether `path` names an open document or a file on disk.
  bool exists(const std::string& path) const;

 private:
  const DocumentStore& documents_;
  const std::string& root_;
};

// A place as the source map gives it: 1-based line, 1-based byte column.
struct FoundPlace {
  std::string path;        // absolute
  std::uint32_t line = 0;  // 0: no place known
  std::uint32_t column = 1;
  std::uint32_t width = 1;
  std::string lineText;
};

struct FoundNote {
  FoundPlace place;
  std::string message;
};

struct Finding {
  FoundPlace place;
  std::string message;
  std::vector<FoundNote> notes;
  const char* source = "quillforge";  // who found it: the parse pass, or "pjass"
};

struct Analysis {
  std::vector<Finding> findings;  // empty: the parse pass ran through and the checker found none
  std::string checkerProblem;     // why the JASS checker could not run; empty: it ran, or was
                                  // not asked to
};

// The parse pass over the document, as `quillforge parse` runs it on a script file. After a
// clean pass, when the settings name the game's SDK folder and pjass is found (the setting, or
// on PATH), the checker runs on the translation as `quillforge parse --check` runs it, and what
// it finds is taken back to the Krell places.
Analysis analyzeDocument(const Document& document, const ServerSettings& settings,
                         EditorFiles& files);

// Runs phases 1 to 3 over the document with the line `use` put in after line `line` (0-based)
// and gives what the use came out as in text 2, made readable; empty when the run fails.
std::string expandUse(const Document& document, std::uint32_t line, std::string_view use,
                      const ServerSettings& settings, EditorFiles& files);

}  // namespace qf::lsp
