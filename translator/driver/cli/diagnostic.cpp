#include "driver/cli/diagnostic.h"

#include <cstring>

namespace qf {
namespace {

// The place of one entry: which shown line holds it, and that line's bytes.
void appendPlace(std::string& out, const ErrorEntry& entry, const std::uint8_t* buffer,
                 std::uint32_t displayStart, std::uint32_t shownLength) {
  if (entry.start < displayStart || entry.start > displayStart + shownLength) {
    out += "  (the place is outside the shown text)\n";
    return;
  }
  const std::uint8_t* text = buffer + displayStart;
  const std::uint32_t offset = entry.start - displayStart;
  std::uint32_t lineStart = 0;
  std::uint32_t lineNumber = 1;
  for (std::uint32_t at = 0; at < offset; ++at) {
    const bool crLf = text[at] == '\r' && at + 1 < shownLength && text[at + 1] == '\n';
    if (text[at] == '\n' || (text[at] == '\r' && !crLf)) {
      ++lineNumber;
      lineStart = at + 1;
    }
  }
  std::uint32_t lineEnd = lineStart;
  while (lineEnd < shownLength && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;

  const std::string number = std::to_string(lineNumber);
  out += "  line " + number + " of the shown text:\n";
  out += "  " + number + " | ";
  for (std::uint32_t at = lineStart; at < lineEnd; ++at) {
    const std::uint8_t byte = text[at];
    out += (byte < 0x20 && byte != '\t') ? '?' : static_cast<char>(byte);
  }
  out += '\n';
  out += "  " + std::string(number.size(), ' ') + " | ";
  for (std::uint32_t at = lineStart; at < offset; ++at) out += text[at] == '\t' ? '\t' : ' ';
  const std::uint32_t spanEnd = entry.end > entry.start ? entry.end - displayStart : offset + 1;
  const std::uint32_t markEnd = spanEnd < lineEnd ? spanEnd : lineEnd;
  out += '^';
  for (std::uint32_t at = offset + 1; at < markEnd; ++at) out += '~';
  out += '\n';
}

}  // namespace

std::string formatDiagnostic(const ErrorRecord& record, const std::uint8_t* buffer,
                             std::string_view inputName) {
  const std::uint32_t shownLength = static_cast<std::uint32_t>(
      std::strlen(reinterpret_cast<const char*>(buffer + record.displayStart)));
  std::string out;
  for (int index = 0; index < record.entryCount(); ++index) {
    const ErrorEntry& entry = record.entries[index];
    out += inputName;
    out += ": ";
    out += entry.message;
    out += '\n';
    if (record.displayStart == 0 && entry.start == 0 && entry.end == 0) continue;  // no place
    appendPlace(out, entry, buffer, record.displayStart, shownLength);
  }
  return out;
}

}  // namespace qf
