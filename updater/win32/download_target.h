// The local file that a download writes, and the limits every download keeps while it writes.
// It is created once the source has answered and is deleted again unless the download
// completes, so a failed download leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "handle.h"
#include "updater/download_limits.h"
#include "updater/platform.h"

namespace qfu::win32 {

class DownloadTarget {
 public:
  // `total`: the size the source announced (0 while unknown), which the caller has already
  // found within `maxBytes`. The pace (download_limits.h) counts from here.
  DownloadTarget(const std::wstring& path, ProgressSink& sink, std::uint64_t total,
                 std::uint64_t maxBytes);
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;
  ~DownloadTarget();

  bool created() const { return file_.valid(); }
  // Appends bytes and reports the progress. kObjectNotFound, with nothing of them written,
  // when they would take the file past `maxBytes`; kConnectionTimeout when the download has
  // fallen behind the least pace; kUnknownFailure when the file cannot take them; else kDone.
  DownloadResult append(const void* data, std::size_t size);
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
  std::uint64_t maxBytes_;
  DownloadPace pace_;
  std::uint64_t startedAt_;  // GetTickCount64 when the source had answered
  bool completed_ = false;
};

}  // namespace qfu::win32
