// Downloads over HTTP and HTTPS with WinHTTP, which keeps no cache, and from file URLs.
#pragma once

#include <string>

#include "updater/platform.h"

namespace qfu::win32 {

class Win32Downloader : public Downloader {
 public:
  DownloadResult fetch(const std::wstring& url, const std::wstring& localPath, ProgressSink& sink,
                       std::uint64_t maxBytes) override;
};

}  // namespace qfu::win32
