/*
 * Takes what the outside checker printed back to source places. parseCheckerOutput keeps only the
 * lines that name the translated script and splits each into its line number and message.
 * mapCheckerLines turns each line number into the byte offset where that line starts in text 3,
 * asks the map for the position behind it, and lets the map diagnose a one-byte span there.
 * checkTranslation chains the run, the parse and the mapping, calling the host's hook in between
 * only when there is something to map. formatJassFinding renders a finding as compiler-style text.
 */
#include "driver/jass_check.h"

namespace qf {

namespace {

// The "FILE:LINE:COL" form both of formatJassFinding's lines use.
std::string placeText(const SourceLocation& place) {
  return place.fileName + ':' + std::to_string(place.line) + ':' + std::to_string(place.column);
}

// The offset in `text` where its line `line` (1-based) starts; the text's length when it has
// fewer lines.
std::size_t lineStart(std::string_view text, std::uint32_t line) {
  std::size_t at = 0;
  for (std::uint32_t number = 1; number < line; ++number) {
    const std::size_t lf = text.find('\n', at);
    // A line past the last one gives the text's length, so the map is asked about the end of text
    // 3.
    if (lf == std::string_view::npos) return text.size();
    at = lf + 1;
  }
  return at;
}

}  // namespace

std::vector<CheckerLine> parseCheckerOutput(std::string_view output, std::string_view textName) {
  std::vector<CheckerLine> lines;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    // A last line without a newline is still handled, since substr with npos takes the rest.
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The name must be followed directly by ':', so "/tmp/t.j2:4" is not taken for "/tmp/t.j"; the
    // length test keeps line[textName.size()] in range.
    if (line.size() <= textName.size() || line.substr(0, textName.size()) != textName ||
        line[textName.size()] != ':') {
      continue;
    }
    line.remove_prefix(textName.size() + 1);
    std::uint32_t number = 0;
    std::size_t digits = 0;
    // At most 9 digits, so number stays below 1,000,000,000 and cannot overflow 32 bits; a tenth
    // digit then stands where ':' is required and the line is dropped.
    while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') {
      number = number * 10 + static_cast<std::uint32_t>(line[digits] - '0');
      ++digits;
    }
    if (digits == 0 || number == 0 || digits == line.size() || line[digits] != ':') continue;
    line.remove_prefix(digits + 1);
    // Only one blank after the colon is removed; further colons stay in the message.
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    lines.push_back(CheckerLine{number, std::string(line)});
  }
  return lines;
}

std::vector<JassFinding> mapCheckerLines(const std::vector<CheckerLine>& lines,
                                         std::string_view translated, const SourceMap& map,
                                         const std::uint8_t* buffer, SourceFiles& files) {
  std::vector<JassFinding> findings;
  findings.reserve(lines.size());
  for (const CheckerLine& line : lines) {
    JassFinding finding;
    finding.message = line.message;
    finding.translatedLine = line.line;
    // The offset where the checker's line starts in text 3.
    const auto offset = static_cast<Position>(lineStart(translated, line.line));
    const Position from = map.text2OfText3(offset);
    // Without a noted position, finding.source keeps its default, which formatJassFinding names by
    // the translation line instead.
    if (from != kNoPosition) {
      ErrorEntry entry;
      entry.origin = from;
      // A one-byte span at the line's first character, so the place found is where that line's
      // text starts.
      entry.originLength = 1;
      finding.source = map.diagnose(entry, buffer, files);
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

JassCheckResult checkTranslation(JassChecker& checker, std::string_view translated,
                                 const SourceMap& map, const std::uint8_t* buffer,
                                 SourceFiles& files, const std::function<void()>& beforeMapping) {
  JassCheckResult result;
  std::string output, textName;
  // On failure ran stays false and result.error carries the checker's message.
  if (!checker.run(translated, output, textName, result.error)) return result;
  result.ran = true;
  const std::vector<CheckerLine> lines = parseCheckerOutput(output, textName);
  // Nothing to map: the hook is not called, so the replay's cost is spared on a clean result.
  if (lines.empty()) return result;
  // Runs before mapCheckerLines, because the diagnosis reads what the replay gives the map.
  if (beforeMapping) beforeMapping();
  result.findings = mapCheckerLines(lines, translated, map, buffer, files);
  return result;
}

std::string formatJassFinding(const JassFinding& finding, std::string_view inputName) {
  const SourceDiagnosis& source = finding.source;
  std::string out;
  // The place is used only with a known file and a positive line; otherwise the finding falls back
  // to the input name and translation line, without a column.
  if (source.place.file >= 0 && source.place.line > 0) {
    out += placeText(source.place);
  } else {
    out += std::string(inputName) + ":" + std::to_string(finding.translatedLine);
  }
  out += ": error: " + finding.message + '\n';
  // The note needs both a define name and a known definition place.
  if (!source.defineName.empty() && source.definition.file >= 0 && source.definition.line > 0) {
    out += placeText(source.definition) + ": note: in the expansion of " + source.defineName +
           ", defined at " + source.definition.fileName + ':' +
           std::to_string(source.definition.line) + '\n';
  }
  return out;
}

}  // namespace qf
