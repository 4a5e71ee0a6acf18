/*
 * Reads a name map into a table from new name to old, and uses that table to turn the short names
 * in any text back into the script's own. read takes the map one line at a time, splits each line
 * into blank-separated fields with fieldsOf and checks them with isName. Only function and global
 * lines are stored in oldNames_. restore then cuts the text into identifier runs and looks each
 * run up in that table, so it can only turn back names that earlier read calls stored.
 */
#include "driver/name_map.h"

#include <vector>

#include "text/char_class.h"

namespace qf {
namespace {

// The blank-separated fields of a line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    // Runs of blanks collapse, and leading or trailing blanks give no empty field, so "  a  b "
    // yields {"a", "b"}. Only the space separates fields; a tab stays inside one.
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

bool isName(std::string_view word) {
  // A name must start with a letter, so "1a" is refused while "a1" passes.
  if (word.empty() || !isLetter(static_cast<std::uint8_t>(word[0]))) return false;
  for (const char byte : word)
    if (!isIdentifierChar(static_cast<std::uint8_t>(byte))) return false;
  return true;
}

}  // namespace

bool NameMap::read(std::string_view text, std::string& error) {
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // On a last line without a newline, find gives npos, substr takes the rest and remove_prefix
    // empties the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = fieldsOf(line);
    const std::string_view kind = fields[0];
    // A local line takes one field more than the other kinds, four against three.
    const std::size_t expected = kind == "local" ? 4 : 3;
    const bool known = kind == "function" || kind == "global" || kind == "local" || kind == "kept";
    bool wellFormed = known && fields.size() == expected;
    for (std::size_t field = 1; wellFormed && field < fields.size(); ++field)
      wellFormed = kind == "kept" && field == 2 ? !fields[field].empty() : isName(fields[field]);
    if (!wellFormed) {
      error = "line " + std::to_string(lineNumber) + ": not a name map line: " + std::string(line);
      return false;
    }
    if (kind != "function" && kind != "global") continue;
    // emplace refuses a key that is already present, so `global a b` followed by `function a c`
    // fails on the second line.
    if (!oldNames_.emplace(std::string(fields[1]), std::string(fields[2])).second) {
      error = "line " + std::to_string(lineNumber) + ": the new name " + std::string(fields[1]) +
              " is given twice";
      return false;
    }
  }
  return true;
}

std::string NameMap::restore(std::string_view text) const {
  std::string out;
  // A quarter more is reserved because restored names can be longer than the short ones.
  out.reserve(text.size() + text.size() / 4);
  std::string word;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!isIdentifierChar(static_cast<std::uint8_t>(text[at]))) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && isIdentifierChar(static_cast<std::uint8_t>(text[end]))) ++end;
    word.assign(text.substr(at, end - at));
    const auto found =
        isLetter(static_cast<std::uint8_t>(word[0])) ? oldNames_.find(word) : oldNames_.end();
    out += found == oldNames_.end() ? word : found->second;
    at = end;
  }
  return out;
}

}  // namespace qf
