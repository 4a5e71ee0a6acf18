/*
 * Turns an error record into compiler-style text: diagnoseRecord looks up each entry's source
 * place in the map, and formatDiagnostic writes, for each entry, a location line with the message,
 * the marked source line, notes for inexact places and define expansions, and the line of the
 * shown text that holds the span. Entry positions are offsets into the whole buffer; the shown
 * text starts at displayStart and runs to its first NUL.
 */
#include "driver/cli/diagnostic.h"

#include <cstring>

namespace qf {
namespace {

void appendPrintable(std::string& out, const std::uint8_t* from, const std::uint8_t* to) {
  for (; from < to; ++from) {
    // Control bytes other than tab become '?' so they cannot move the cursor or split the line;
    // tabs are kept so the mark row can copy them.
    out += (*from < 0x20 && *from != '\t') ? '?' : static_cast<char>(*from);
  }
}

// "  12 | the line" and below it the marks from `column` (1-based), `width` bytes long.
void appendMarkedLine(std::string& out, std::uint32_t lineNumber, const std::uint8_t* line,
                      std::size_t length, std::uint32_t column, std::uint32_t width) {
  const std::string number = std::to_string(lineNumber);
  out += "  " + number + " | ";
  appendPrintable(out, line, line + length);
  out += '\n';
  out += "  " + std::string(number.size(), ' ') + " | ";
  // A tab is copied and every other byte before the column becomes a space, so the caret stays
  // aligned whatever the tab width; column 3 gives two fill characters.
  for (std::size_t at = 0; at + 1 < column && at < length; ++at) out += line[at] == '\t' ? '\t' : ' ';
  out += '^';
  // A width of 0 or 1 gives a lone caret; a width of 2 gives "^~".
  for (std::uint32_t more = 1; more < width; ++more) out += '~';
  out += '\n';
}

void appendLocation(std::string& out, const SourceLocation& place) {
  out += place.fileName;
  if (place.line > 0) {
    out += ':' + std::to_string(place.line) + ':' + std::to_string(place.column);
  }
  out += ": ";
}

void appendSourceLine(std::string& out, const SourceLocation& place) {
  if (place.line == 0) return;
  const auto* text = reinterpret_cast<const std::uint8_t*>(place.lineText.data());
  appendMarkedLine(out, place.line, text, place.lineText.size(), place.column, place.width);
}

// The line of the shown text that holds the entry's span.
void appendShownLine(std::string& out, const ErrorEntry& entry, const std::uint8_t* buffer,
                     std::uint32_t displayStart, std::uint32_t shownLength) {
  // The span may start right at the end of the shown text, because the upper bound is inclusive.
  if (entry.start < displayStart || entry.start > displayStart + shownLength) {
    out += "note: the place is outside the shown text\n";
    return;
  }
  const std::uint8_t* text = buffer + displayStart;
  const std::uint32_t offset = entry.start - displayStart;
  std::uint32_t lineStart = 0;
  std::uint32_t lineNumber = 1;
  for (std::uint32_t at = 0; at < offset; ++at) {
    // A CR directly followed by LF counts as one break, ended by the LF; a lone CR ends a line by
    // itself.
    const bool crLf = text[at] == '\r' && at + 1 < shownLength && text[at + 1] == '\n';
    if (text[at] == '\n' || (text[at] == '\r' && !crLf)) {
      ++lineNumber;
      lineStart = at + 1;
    }
  }
  std::uint32_t lineEnd = lineStart;
  while (lineEnd < shownLength && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;
  // An empty span (end not past start) marks one byte, and the marks stop at the line's end. For
  // example, offset 14 and end 16 in "function f\r\nif(a)" give a line start of 12, column 3 and
  // width 16 - 14 = 2.
  const std::uint32_t spanEnd = entry.end > entry.start ? entry.end - displayStart : offset + 1;
  const std::uint32_t markEnd = spanEnd < lineEnd ? spanEnd : lineEnd;
  out += "note: line " + std::to_string(lineNumber) + " of the shown text:\n";
  appendMarkedLine(out, lineNumber, text + lineStart, lineEnd - lineStart, offset - lineStart + 1,
                   markEnd > offset + 1 ? markEnd - offset : 1);
}

}  // namespace

std::vector<SourceDiagnosis> diagnoseRecord(const ErrorRecord& record, const std::uint8_t* buffer,
                                            const SourceMap& map, SourceFiles& files) {
  std::vector<SourceDiagnosis> places;
  for (int index = 0; index < record.entryCount(); ++index) {
    const ErrorEntry& entry = record.entries[index];
    // An entry with all-zero positions and no origin, in a record shown from 0, gets an empty
    // diagnosis instead of a map lookup.
    const bool placeless = record.displayStart == 0 && entry.start == 0 && entry.end == 0 &&
                           entry.origin == kNoPosition && entry.originFile < 0;
    places.push_back(placeless ? SourceDiagnosis{} : map.diagnose(entry, buffer, files));
  }
  return places;
}

std::string formatDiagnostic(const ErrorRecord& record, const std::uint8_t* buffer,
                             std::string_view inputName,
                             const std::vector<SourceDiagnosis>& places) {
  // The length is found with strlen, so the shown text must be NUL-terminated inside the buffer.
  const std::uint32_t shownLength = static_cast<std::uint32_t>(
      std::strlen(reinterpret_cast<const char*>(buffer + record.displayStart)));
  std::string out;
  for (int index = 0; index < record.entryCount(); ++index) {
    const ErrorEntry& entry = record.entries[index];
    const SourceDiagnosis* place =
        static_cast<std::size_t>(index) < places.size() && places[index].place.file >= 0
            ? &places[index]
            : nullptr;
    // Only the first entry is reported as the error; later entries are notes.
    const char* const kind = index == 0 ? "error: " : "note: ";
    if (place) {
      appendLocation(out, place->place);
    } else {
      out += inputName;
      out += ": ";
    }
    out += kind;
    out += entry.message;
    out += '\n';
    // This is the same placeless test as in diagnoseRecord but without the origin fields: such an
    // entry prints only its message.
    if (record.displayStart == 0 && entry.start == 0 && entry.end == 0) continue;  // no place
    if (place) {
      appendSourceLine(out, place->place);
      if (!place->place.exact) {
        appendLocation(out, place->place);
        out += "note: the translator wrote the text at fault itself; this is the nearest source "
               "line\n";
      }
      // The expansion note needs both a define name and a definition that names a file.
      if (!place->defineName.empty() && place->definition.file >= 0) {
        appendLocation(out, place->definition);
        out += "note: in the expansion of " + place->defineName + ", defined at " +
               place->definition.fileName;
        if (place->definition.line > 0) out += ':' + std::to_string(place->definition.line);
        out += '\n';
        appendSourceLine(out, place->definition);
      }
    }
    appendShownLine(out, entry, buffer, record.displayStart, shownLength);
  }
  return out;
}

}  // namespace qf
