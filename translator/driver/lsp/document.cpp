/*
 * Keeps an open document's bytes and a table of line starts, and converts between the protocol's
 * (line, UTF-16 unit) positions and byte offsets. sequenceLength decides how many bytes one step
 * covers, unitsOfBytes and bytesOfUnits walk a single line with it, and offsetOf, positionOf and
 * contains apply them to the line that lineText cuts out. setText rebuilds the line table from the
 * start, while replace rescans it only from the line before the edit. pathOfUri and uriOfPath
 * translate between file URIs with percent escapes and local paths.
 */
#include "driver/lsp/document.h"

#include <algorithm>

namespace qf::lsp {
namespace {

// Bytes of the UTF-8 sequence at `at` when it is a valid one, else 0.
std::uint32_t sequenceLength(std::string_view text, std::size_t at) {
  // The lead byte sets the length: C2 to DF opens two bytes, E0 to EF three, F0 to F4 four; 80 to
  // C1 and F5 and above give 0.
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::uint32_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
  // A sequence cut off by the end of the text counts as no sequence: in "a\xE2\x82" the byte E2
  // gives 0.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::uint32_t next = 1; next < length; ++next) {
    // Each following byte must have the form 10xxxxxx.
    if ((static_cast<std::uint8_t>(text[at + next]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// -1 marks a byte that is no hex digit, so pathOfUri copies a malformed escape as written.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

constexpr char kFileScheme[] = "file://";

}  // namespace

std::uint32_t unitsOfBytes(std::string_view line, std::uint32_t byteColumn) {
  std::uint32_t units = 0;
  std::size_t at = 0;
  // A sequence that starts before byteColumn counts whole even if it runs past it. A four-byte
  // character is a surrogate pair, two units; an invalid byte is one unit and one byte, so
  // "\xF0\x9F\x98\x80x" up to byte 4 gives 2.
  while (at < byteColumn && at < line.size()) {
    const std::uint32_t length = sequenceLength(line, at);
    units += length == 4 ? 2 : 1;
    at += length == 0 ? 1 : length;
  }
  return units;
}

std::uint32_t bytesOfUnits(std::string_view line, std::uint32_t units) {
  std::size_t at = 0;
  std::uint32_t counted = 0;
  // Stops at the first sequence boundary where the count reaches units, so a unit inside a
  // surrogate pair lands after the whole character; units past the line's end give the line's
  // length.
  while (at < line.size() && counted < units) {
    const std::uint32_t length = sequenceLength(line, at);
    counted += length == 4 ? 2 : 1;
    at += length == 0 ? 1 : length;
  }
  return static_cast<std::uint32_t>(at);
}

Document::Document(std::string uri, std::string path, int version, std::string text)
    : uri_(std::move(uri)), path_(std::move(path)) {
  setText(std::move(text), version);
}

void Document::setText(std::string text, int version) {
  text_ = std::move(text);
  version_ = version;
  lineStarts_.assign(1, 0);
  indexLinesFrom(0);
}

// A line ends at LF, at CR LF, or at a lone CR, as the protocol counts lines.
void Document::indexLinesFrom(std::uint32_t line) {
  // Entries after `line` are dropped and rescanned from that line's start, so the entries up to
  // `line` must still be right.
  lineStarts_.resize(line + 1);
  const std::size_t size = text_.size();
  for (std::size_t at = lineStarts_[line]; at < size; ++at) {
    const char byte = text_[at];
    // For CR LF the CR is passed over and the LF records the next start; a line end as the text's
    // last byte adds an empty last line.
    if (byte == '\n' || (byte == '\r' && (at + 1 == size || text_[at + 1] != '\n'))) {
      lineStarts_.push_back(static_cast<std::uint32_t>(at + 1));
    }
  }
}

std::string_view Document::lineText(std::uint32_t line) const {
  if (line >= lineStarts_.size()) return {};
  // The next line's start, or the text's end for the last line; trailing CR and LF bytes are then
  // cut off.
  std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] : text_.size();
  while (end > lineStarts_[line] && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return std::string_view(text_).substr(lineStarts_[line], end - lineStarts_[line]);
}

std::uint32_t Document::offsetOf(TextPosition position) const {
  if (position.line >= lineStarts_.size()) return static_cast<std::uint32_t>(text_.size());
  return lineStarts_[position.line] + bytesOfUnits(lineText(position.line), position.character);
}

bool Document::contains(TextPosition position) const {
  // UINT32_MAX reaches past any line, so this is the line's full length in units.
  return position.line < lineStarts_.size() &&
         position.character <= unitsOfBytes(lineText(position.line), UINT32_MAX);
}

TextPosition Document::positionOf(std::uint32_t offset) const {
  // upper_bound finds the first line start after the offset, so the offset's line is the one
  // before it.
  if (offset > text_.size()) offset = static_cast<std::uint32_t>(text_.size());
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const auto line = static_cast<std::uint32_t>(after - lineStarts_.begin() - 1);
  const std::string_view text = lineText(line);
  // An offset between a CR and its LF lies past the line's text and maps to the line's end.
  const std::uint32_t column =
      std::min<std::uint32_t>(offset - lineStarts_[line], static_cast<std::uint32_t>(text.size()));
  return TextPosition{line, unitsOfBytes(text, column)};
}

void Document::replace(TextPosition start, TextPosition end, std::string_view replacement,
                       int version) {
  std::uint32_t from = offsetOf(start);
  std::uint32_t to = offsetOf(end);
  // A reversed range is taken in order.
  if (to < from) std::swap(from, to);
  text_.replace(from, to - from, replacement);
  version_ = version;
  // Lines before the edit keep their starts; a CR just before it may now pair with an LF.
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), from);
  std::uint32_t line = static_cast<std::uint32_t>(after - lineStarts_.begin() - 1);
  if (line > 0) --line;
  indexLinesFrom(line);
}

std::string pathOfUri(std::string_view uri) {
  if (uri.substr(0, sizeof kFileScheme - 1) != kFileScheme) return {};
  uri.remove_prefix(sizeof kFileScheme - 1);
  // file://host/path: only the local host's files are ours.
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  // The path keeps its leading slash.
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t at = 0; at < uri.size(); ++at) {
    // A % is decoded only when two hex digits follow it, so "%20" gives a space; otherwise the %
    // is copied as it is.
    if (uri[at] == '%' && at + 2 < uri.size() && hexValue(uri[at + 1]) >= 0 &&
        hexValue(uri[at + 2]) >= 0) {
      path += static_cast<char>(hexValue(uri[at + 1]) * 16 + hexValue(uri[at + 2]));
      at += 2;
    } else {
      path += uri[at];
    }
  }
  // A decoded NUL byte, as from "%00", makes the whole result empty.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

std::string uriOfPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = kFileScheme;
  for (const char byte : path) {
    const auto value = static_cast<std::uint8_t>(byte);
    // Only letters, digits and /-._~ go through as they are; every other byte, including each byte
    // of a UTF-8 character, becomes % and two uppercase hex digits, so a space gives %20 and #
    // gives %23.
    const bool plain = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                       (value >= '0' && value <= '9') ||
                       std::string_view("/-._~").find(byte) != std::string_view::npos;
    if (plain) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHex[value >> 4];
      uri += kHex[value & 15];
    }
  }
  return uri;
}

}  // namespace qf::lsp
