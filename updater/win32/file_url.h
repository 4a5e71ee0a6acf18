// Downloads from "file:" URLs, so that a package can be updated from a local or shared folder
// (and tested without a server): the file is copied as a download would write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace qfu::win32 {

// True when `url` starts with "file:" in any case.
bool isFileUrl(std::wstring_view url);

// The local path a file URL names: "file:///C:/a%20b/c" gives "C:\a b\c", "file://server/share/c"
// gives "\\server\share\c". Escapes stand for UTF-8 bytes. Nullopt when the URL is not a file
// URL or has a broken escape.
std::optional<std::wstring> pathOfFileUrl(std::wstring_view url);

// Copies the file that `url` names to `localPath`. A file or folder that is not there gives
// kResourceNotFound, as a missing file on a site does; a file of more than `maxBytes` bytes
// kObjectNotFound, with nothing written, as a site's file of that size does.
DownloadResult fetchFileUrl(std::wstring_view url, const std::wstring& localPath,
                            ProgressSink& sink, std::uint64_t maxBytes);

}  // namespace qfu::win32
