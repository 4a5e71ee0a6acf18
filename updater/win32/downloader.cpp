// The results the core tells apart come from what WinHTTP reports, not from a download service
// that decides for us: under wine the system's URL download answers "done" for a missing file
// (it saves the error page), so the status code is read here and a 404 becomes
// kResourceNotFound on every system.
#include "downloader.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <string>
#include <vector>

#include "download_target.h"
#include "file_url.h"
#include "qfupdate_version.h"

namespace qfu::win32 {
namespace {

constexpr wchar_t kUserAgent[] = L"QFupdate/" QFU_VERSION_TEXT_WIDE;
constexpr int kTimeoutMilliseconds = 30000;

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// What a failed WinHTTP call means for the run.
DownloadResult failureOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return DownloadResult::kConnectionTimeout;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return DownloadResult::kCannotConnect;
    // A site whose name cannot be looked up is as good as missing: the user is most likely
    // offline, which is what the text for kResourceNotFound suggests.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return DownloadResult::kResourceNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return DownloadResult::kOutOfMemory;
    default:
      return DownloadResult::kDownloadFailure;
  }
}

DownloadResult lastFailure() { return failureOf(GetLastError()); }

// What an HTTP status other than success means for the run.
DownloadResult failureOfStatus(DWORD status) {
  if (status == 404 || status == 410) return DownloadResult::kResourceNotFound;
  if (status >= 500) return DownloadResult::kObjectNotFound;
  return DownloadResult::kDownloadFailure;
}

HINTERNET openSession() {
  // The system's proxy settings where the system can find them itself (Windows 8.1 and later),
  // else the ones set for WinHTTP.
  HINTERNET session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    session = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  // Windows 7 offers only TLS 1.0 unless asked; sites today want 1.2. Systems that refuse the
  // option choose well by themselves, so a refusal is no failure.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  WinHttpSetTimeouts(session, 0, kTimeoutMilliseconds, kTimeoutMilliseconds, kTimeoutMilliseconds);
  return session;
}

// The response's Content-Length, or 0 when it has none.
std::uint64_t contentLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           text, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  std::uint64_t length = 0;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c < L'0' || *c > L'9') return 0;
    length = length * 10 + static_cast<std::uint64_t>(*c - L'0');
  }
  return length;
}

DownloadResult fetchHttp(const std::wstring& url, const std::wstring& localPath,
                         ProgressSink& sink) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return DownloadResult::kUnknownFailure;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return DownloadResult::kUnknownFailure;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  const InternetHandle session(openSession());
  if (!session) return lastFailure();
  const InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return lastFailure();
  // WINHTTP_FLAG_REFRESH asks proxies on the way for a fresh copy too.
  const DWORD flags =
      WINHTTP_FLAG_REFRESH | (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  const InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  flags));
  if (!request) return lastFailure();
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return lastFailure();

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastFailure();
  if (status < 200 || status > 299) return failureOfStatus(status);

  DownloadTarget target(localPath, sink, contentLength(request.get()));
  if (!target.created()) return DownloadResult::kUnknownFailure;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got))
      return lastFailure();
    if (got == 0) break;
    if (!target.append(chunk.data(), got)) return DownloadResult::kUnknownFailure;
  }
  // A connection that ends before the announced length is a broken download.
  if (target.total() != 0 && target.done() != target.total())
    return DownloadResult::kDownloadFailure;
  return target.complete() ? DownloadResult::kDone : DownloadResult::kUnknownFailure;
}

}  // namespace

DownloadResult Win32Downloader::fetch(const std::wstring& url, const std::wstring& localPath,
                                      ProgressSink& sink, std::uint64_t /*maxBytes*/) {
  if (IsFileUrl(url)) return FetchFileUrl(url, localPath, sink);
  return fetchHttp(url, localPath, sink);
}

}  // namespace qfu::win32
