#include "download_target.h"

#include <windows.h>

namespace qfu::win32 {

DownloadTarget::DownloadTarget(const std::wstring& path, ProgressSink& sink, std::uint64_t total)
    : path_(path),
      sink_(sink),
      file_(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)),
      total_(total) {
  if (created()) sink_.progress(0, total_);
}

DownloadTarget::~DownloadTarget() {
  if (!created() || completed_) return;
  file_.close();
  DeleteFileW(path_.c_str());
}

bool DownloadTarget::append(const void* data, std::size_t size) {
  if (!WriteAll(file_.get(), data, size)) return false;
  done_ += size;
  sink_.progress(done_, total_);
  return true;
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
