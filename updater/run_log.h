// The run's log: a short plain-text account, kept in the package folder, of what each update
// run fetched, checked, skipped or refused and why, so that a user or a supporter can see what
// happened in a silent run. Lines gather in memory and are appended to the file once, when
// the run ends; the file keeps only its newest lines within kRunLogLimit bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "updater/platform.h"

namespace qfu {

inline constexpr wchar_t kRunLogName[] = L"QFupdate.log";
// About a hundred runs of a dozen lines; older lines drop out from the front.
inline constexpr std::size_t kRunLogLimit = 64 * 1024;

class RunLog {
 public:
  // Starts the run's entry with the time and `heading`.
  RunLog(Clock& clock, std::wstring heading);

  // One line of the run's entry.
  void add(const std::wstring& line);

  // Appends the run's lines to `path` (UTF-8, CR LF), dropping the oldest lines of the file
  // so that it stays within kRunLogLimit bytes. False when the file cannot be written; the
  // log is a help, never a reason for a run to fail.
  bool write(FileSystem& files, const std::wstring& path) const;

  const std::vector<std::wstring>& lines() const { return lines_; }

 private:
  std::vector<std::wstring> lines_;
};

// The UTF-8 form of a text; unpaired surrogates become U+FFFD.
std::string utf8(const std::wstring& text);

}  // namespace qfu
