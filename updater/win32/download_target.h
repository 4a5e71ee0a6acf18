// The local file that a download writes. It is created once the source has answered and is
// deleted again unless the download completes, so a failed download leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "handle.h"
#include "updater/platform.h"

namespace qfu::win32 {

class DownloadTarget {
 public:
  DownloadTarget(const std::wstring& path, ProgressSink& sink, std::uint64_t total);
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  ~DownloadTarget();

  bool created() const { return file_.valid(); }
  // Appends bytes and reports the progress; false when the file cannot take them.
  bool append(const void* data, std::size_t size);
  // Closes the file and keeps it; false (and the file deleted) when closing fails.
  bool complete();

  std::uint64_t done() const { return done_; }
  std::uint64_t total() const { return total_; }

 private:
  std::wstring path_;
  ProgressSink& sink_;
  FileHandle file_;
  std::uint64_t done_ = 0;
  std::uint64_t total_;  // 0 while unknown
  bool completed_ = false;
};

}  // namespace qfu::win32
