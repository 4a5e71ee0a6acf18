#include "updater/command_line.h"

#include "updater/bytes.h"

namespace qfu {

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> tokens;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && isSpace(line[at])) ++at;
    if (at == line.size()) return tokens;
    std::wstring token;
    if (line[at] == L'"') {
      // Quoted: up to a quote that white space or the end follows. A quote inside the token
      // that is followed by anything else belongs to it.
      ++at;
      while (at < line.size()) {
        if (line[at] == L'"' && (at + 1 == line.size() || isSpace(line[at + 1]))) {
          ++at;
          break;
        }
        token += line[at++];
      }
    } else {
      while (at < line.size() && !isSpace(line[at])) token += line[at++];
    }
    tokens.push_back(std::move(token));
  }
}

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring parentFolderOf(const std::wstring& packageFolder) {
  if (packageFolder.empty()) return std::wstring();
  std::wstring withoutSlash = packageFolder;
  if (withoutSlash.back() == L'\\') withoutSlash.pop_back();
  return folderOf(withoutSlash);
}

}  // namespace qfu
