/*
 * Splits a listfile into names at CR, LF, semicolon or NUL. It drops empty names and any later
 * name equal to an earlier one once ASCII case and slash direction are folded, so the first
 * spelling wins; buildListfile writes each name followed by CRLF.
 */
#include "listfile.h"

#include <unordered_set>

namespace qf::mpq {
namespace {

// "a/b.txt" and "A\B.TXT" both fold to "A\B.TXT"; bytes outside ASCII a to z, other than the
// slash, are left as they are.
std::string foldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return folded;
}

}  // namespace

std::vector<std::string> parseListfile(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  std::string current;
  auto finish = [&] {
    if (!current.empty() && seen.insert(foldName(current)).second) names.push_back(current);
    current.clear();
  };
  for (const std::uint8_t byte : bytes) {
    if (byte == '\r' || byte == '\n' || byte == ';' || byte == 0) {
      finish();
    } else {
      current.push_back(static_cast<char>(byte));
    }
  }
  finish();
  return names;
}

std::vector<std::uint8_t> buildListfile(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& name : names) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
  }
  return bytes;
}

}  // namespace qf::mpq
