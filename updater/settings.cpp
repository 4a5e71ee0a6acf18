#include "updater/settings.h"

#include "updater/bytes.h"
#include "updater/platform.h"

namespace qfu {
namespace {

// update.ini is a few short lines; anything beyond this is not a settings file.
constexpr std::size_t kLargestSettingsFile = 64 * 1024;

// The text of `bytes` without any white space, one character per byte.
std::wstring withoutSpace(std::string_view bytes) {
  std::wstring text;
  for (const char byte : bytes) {
    const auto c = static_cast<wchar_t>(static_cast<unsigned char>(byte));
    if (!isSpace(c)) text += c;
  }
  return text;
}

}  // namespace

Settings parseSettings(std::string_view bytes) {
  Settings settings;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    // emplace keeps the first value of a key.
    settings.emplace(withoutSpace(line.substr(0, equals)), withoutSpace(line.substr(equals + 1)));
  }
  return settings;
}

std::string formatSettings(const Settings& settings) {
  std::string bytes;
  const auto append = [&bytes](const std::wstring& text) {
    // What the program writes is ASCII; a character beyond one byte cannot be kept.
    for (const wchar_t c : text) bytes += static_cast<char>(c <= 0xFF ? c : L'?');
  };
  for (const auto& [key, value] : settings) {
    append(key);
    bytes += '=';
    append(value);
    bytes += "\r\n";
  }
  return bytes;
}

Settings ReadSettings(FileSystem& files, const std::wstring& path) {
  const auto bytes = files.read(path, kLargestSettingsFile);
  return bytes ? parseSettings(*bytes) : Settings();
}

bool WriteSettings(FileSystem& files, const Settings& settings, const std::wstring& path) {
  return files.write(path, formatSettings(settings));
}

}  // namespace qfu
