/*
 * Writes a download to its file while keeping the byte limit and the least pace, reporting
 * progress after each piece; the destructor deletes the file unless complete() succeeded.
 */
#include "download_target.h"

#include <windows.h>

namespace qfu::win32 {

DownloadTarget::DownloadTarget(const std::wstring& path, ProgressSink& sink, std::uint64_t total,
                               std::uint64_t maxBytes)
    : path_(path),
      sink_(sink),
      file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)),
      total_(total),
      maxBytes_(maxBytes),
      startedAt_(GetTickCount64()) {
  // Progress starts at 0 of the total straight away, and only when the file exists.
  if (created()) sink_.progress(0, total_);
}

DownloadTarget::~DownloadTarget() {
  if (!created() || completed_) return;
  file_.close();
  DeleteFileW(path_.c_str());
}

// done_ never exceeds maxBytes_, since it grows only by sizes that passed the check below, so the
// subtraction cannot wrap: with a limit of 100 and 90 done, 11 bytes are refused unwritten and 10
// are accepted.
DownloadResult DownloadTarget::append(const void* data, std::size_t size) {
  // A site that sends more than it may is refused before the excess reaches the disk,
  // whatever it announced.
  if (size > maxBytes_ - done_) return DownloadResult::kObjectNotFound;
  if (!writeAll(file_.get(), data, size)) return DownloadResult::kUnknownFailure;
  done_ += size;
  sink_.progress(done_, total_);
  if (!pace_.onTime(GetTickCount64() - startedAt_, done_))
    return DownloadResult::kConnectionTimeout;
  return DownloadResult::kDone;
}

bool DownloadTarget::complete() {
  if (!file_.close()) {
    DeleteFileW(path_.c_str());
    return false;
  }
  completed_ = true;
  return true;
}

}  // namespace qfu::win32
