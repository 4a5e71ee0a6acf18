/*
 * Copies the file a "file:" URL names so that it reports the same DownloadResult codes as a web
 * download. pathOfFileUrl checks the scheme with isFileUrl, strips the slashes that follow it,
 * decodes %XX escapes as UTF-8 and turns slashes into backslashes. fetchFileUrl opens that path
 * and rejects a file over the limit before anything is written. It then streams 64 KiB chunks into
 * a DownloadTarget that holds the sink and the limit.
 */
#include "file_url.h"

#include <windows.h>

#include <string>
#include <vector>

#include "download_target.h"
#include "handle.h"

namespace qfu::win32 {
namespace {

// Kept lowercase: isFileUrl lowercases the URL's letters before comparing with it.
constexpr std::wstring_view kScheme = L"file:";

// Returns -1 for any character that is not a hex digit, which unescaped treats as a broken escape.
int hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// `text` with its %XX escapes replaced by the UTF-8 characters they spell.
std::optional<std::wstring> unescaped(std::wstring_view text) {
  std::wstring out;
  std::string bytes;  // a run of escaped bytes, decoded together
  // Consecutive escapes are decoded in one call, because one character may span several escaped
  // bytes.
  auto flush = [&]() -> bool {
    if (bytes.empty()) return true;
    // The first call only sizes the output. MB_ERR_INVALID_CHARS makes invalid UTF-8 give 0, and
    // that rejects the whole URL.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring decoded(length, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                        decoded.data(), length);
    out += decoded;
    bytes.clear();
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%') {
      // Both digits must exist: for "a%4", i is 1 and i+2 equals the size, so the result is
      // nullopt.
      const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return std::nullopt;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
      continue;
    }
    // A plain character ends the run of escapes, so the run is decoded first to keep the order.
    if (!flush()) return std::nullopt;
    out += text[i];
  }
  // Decodes a run of escapes that ends the text.
  if (!flush()) return std::nullopt;
  return out;
}

// Maps a CreateFileW error to a result; a missing file, folder, share or drive looks like a
// missing file on a site.
DownloadResult openFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return DownloadResult::kResourceNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return DownloadResult::kOutOfMemory;
    default:
      return DownloadResult::kDownloadFailure;
  }
}

}  // namespace

bool isFileUrl(std::wstring_view url) {
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    // ASCII-only folding, so both "FILE:" and "File:" match.
    const wchar_t c = url[i] >= L'A' && url[i] <= L'Z' ? url[i] - L'A' + L'a' : url[i];
    if (c != kScheme[i]) return false;
  }
  return true;
}

std::optional<std::wstring> pathOfFileUrl(std::wstring_view url) {
  if (!isFileUrl(url)) return std::nullopt;
  std::wstring_view rest = url.substr(kScheme.size());
  std::wstring prefix;
  // "///" is tested before "//", which it also starts with. "file:C:/x" matches neither and keeps
  // "C:/x" without a prefix.
  if (rest.substr(0, 3) == L"///") {
    rest.remove_prefix(3);  // no host: a drive path follows
  } else if (rest.substr(0, 2) == L"//") {
    rest.remove_prefix(2);  // a host: a share on it
    prefix = L"\\\\";
  }
  std::optional<std::wstring> path = unescaped(rest);
  if (!path || path->empty()) return std::nullopt;
  // Runs after unescaping, so an escaped slash also becomes a backslash.
  for (wchar_t& c : *path) {
    if (c == L'/') c = L'\\';
  }
  return prefix + *path;
}

DownloadResult fetchFileUrl(std::wstring_view url, const std::wstring& localPath,
                            ProgressSink& sink, std::uint64_t maxBytes) {
  const std::optional<std::wstring> path = pathOfFileUrl(url);
  if (!path) return DownloadResult::kResourceNotFound;
  // FILE_SHARE_READ lets other readers open the file during the copy, but not writers.
  const FileHandle source(CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!source.valid()) return openFailure(GetLastError());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(source.get(), &size)) return DownloadResult::kDownloadFailure;
  // Checked before the target exists, so nothing is written: with a maxBytes of 100, a 101-byte
  // file stops here.
  if (static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return DownloadResult::kObjectNotFound;

  // A file that grows while it is copied meets the limit in the target.
  DownloadTarget target(localPath, sink, static_cast<std::uint64_t>(size.QuadPart), maxBytes);
  if (!target.created()) return DownloadResult::kUnknownFailure;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
      return DownloadResult::kDownloadFailure;
    // ReadFile reports end of file by reading zero bytes.
    if (got == 0) break;
    const DownloadResult appended = target.append(chunk.data(), got);
    // Any result other than kDone stops the copy and is passed on unchanged.
    if (appended != DownloadResult::kDone) return appended;
  }
  // A file that changed its size while it was copied is a broken download.
  if (target.done() != target.total()) return DownloadResult::kDownloadFailure;
  return target.complete() ? DownloadResult::kDone : DownloadResult::kUnknownFailure;
}

}  // namespace qfu::win32
