/*
 * Converts wide text to UTF-8 and keeps a run's lines, opened by a timestamped heading, in memory.
 * `write` appends them to the log file as CR LF lines. It trims whole lines, first from an
 * oversized entry's end and then from the old file's front, so the result fits kRunLogLimit.
 */
#include "updater/run_log.h"

#include <utility>

namespace qfu {

std::string utf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(text[i]) & 0xFFFFFFFFu;
    if constexpr (sizeof(wchar_t) == 2) {
      // UTF-16 on Windows: a high surrogate followed by a low one is one code point.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
          (static_cast<std::uint32_t>(text[i + 1]) & 0xFC00) == 0xDC00) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
        ++i;
      }
    }
    // Catches lone surrogates, and values past U+10FFFF where wchar_t is 32 bits.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

RunLog::RunLog(Clock& clock, std::wstring heading) {
  lines_.push_back(clock.localTime() + L" " + std::move(heading));
}

void RunLog::add(const std::wstring& line) { lines_.push_back(L"  " + line); }

bool RunLog::write(FileSystem& files, const std::wstring& path) const {
  std::string entry;
  for (const std::wstring& line : lines_) {
    std::wstring clean = line;
    // One line per fact: a name from a hostile archive must not forge lines of its own.
    for (wchar_t& c : clean) {
      if (c == L'\r' || c == L'\n' || c == L'\0') c = L' ';
    }
    entry += utf8(clean) + "\r\n";
  }
  if (entry.size() > kRunLogLimit) {
    // Keeps the entry only through its last newline within the limit; with none, the entry becomes
    // empty.
    const std::size_t lastLine = entry.rfind('\n', kRunLogLimit - 1);
    entry.erase(lastLine == std::string::npos ? 0 : lastLine + 1);
  }
  // A missing or unreadable file counts as an empty log.
  std::string kept = files.read(path, kRunLogLimit).value_or(std::string());
  if (kept.size() + entry.size() > kRunLogLimit) {
    // Drop whole lines from the front until the run's entry fits.
    std::size_t from = kept.size() + entry.size() - kRunLogLimit;
    // The newline is searched from one byte before the excess count, so erasing through it drops
    // at least that excess. Example: 64 bytes too many and a newline at 70 drop 71 bytes; with no
    // newline, all old text goes.
    from = kept.find('\n', from > 0 ? from - 1 : 0);
    kept.erase(0, from == std::string::npos ? kept.size() : from + 1);
  }
  return files.write(path, kept + entry);
}

}  // namespace qfu
