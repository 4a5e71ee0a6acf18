// An open document as the editor holds it: its text in bytes, its version, and the line starts
// that turn the protocol's positions (line, UTF-16 unit) into byte offsets and back.
//
// Krell files are bytes: UTF-8 mostly, the map editor's code page sometimes. A valid UTF-8
// sequence counts as the UTF-16 units of its character (two above U+FFFF); any other byte counts
// as one unit, so every byte offset has a position and every position clamps to an offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qf::lsp {

struct TextPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;  // UTF-16 units from the line start
};

class Document {
 public:
  Document(std::string uri, std::string path, int version, std::string text);

  const std::string& uri() const { return uri_; }
  const std::string& path() const { return path_; }  // empty: the URI names no file
  int version() const { return version_; }
  const std::string& text() const { return text_; }
  std::uint32_t lineCount() const { return static_cast<std::uint32_t>(lineStarts_.size()); }

  // The byte offset of `position`; a line past the end gives the text's end, a character past
  // the line's end gives the line's end (the protocol's rule for edits).
  std::uint32_t offsetOf(TextPosition position) const;
  // Whether `position` lies within the text (the character at most at the line's end).
  bool contains(TextPosition position) const;
  TextPosition positionOf(std::uint32_t offset) const;
  // The line's bytes without its line end.
  std::string_view lineText(std::uint32_t line) const;

  // Replaces [start, end) with `replacement`; the line starts are updated from the edit on.
  void replace(TextPosition start, TextPosition end, std::string_view replacement, int version);
  void setText(std::string text, int version);

 private:
  void indexLinesFrom(std::uint32_t line);

  std::string uri_;
  std::string path_;
  int version_ = 0;
  std::string text_;
  std::vector<std::uint32_t> lineStarts_;  // byte offset of each line's first byte
};

// UTF-16 units of the bytes [line, line + byteColumn), and the byte column of `units` units
// into the line (clamped to its length).
std::uint32_t unitsOfBytes(std::string_view line, std::uint32_t byteColumn);
std::uint32_t bytesOfUnits(std::string_view line, std::uint32_t units);

// file:// URIs and paths, with the percent escapes a client writes. A URI of any other scheme
// gives an empty path.
std::string pathOfUri(std::string_view uri);
std::string uriOfPath(std::string_view path);

}  // namespace qf::lsp
