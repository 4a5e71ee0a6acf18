// The results the core tells apart come from what WinHTTP reports, not from a download service
// that decides for us: under wine the system's URL download answers "done" for a missing file
// (it saves the error page), so the status code is read here and a 404 becomes
// kResourceNotFound on every system.
//
// What a hostile or broken site can do is bounded here: every wait on the network has a time
// limit and the whole file a least pace (updater/download_limits.h), a file may not bring more
// than its limit whatever it announces, a secure download stays secure through redirects, and
// a certificate the system does not trust fails the download (WinHTTP's default, which nothing
// here turns off).
#include "downloader.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "download_target.h"
#include "file_url.h"
#include "qfupdate_version.h"
#include "updater/download_limits.h"
#include "winhttp_dll.h"

namespace qfu::win32 {
namespace {

constexpr wchar_t kUserAgent[] = L"QFupdate/" QFU_VERSION_TEXT_WIDE;

class InternetHandle {
 public:
  InternetHandle(const WinHttpFunctions& http, HINTERNET handle) : http_(http), handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_) http_.WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const WinHttpFunctions& http_;
  HINTERNET handle_;
};

// What a failed WinHTTP call means for the run.
DownloadResult failureOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return DownloadResult::kConnectionTimeout;
    // A site whose name cannot be looked up is most often no network at all, which is what the
    // text for kCannotConnect tells the user.
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return DownloadResult::kCannotConnect;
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

HINTERNET openSession(const WinHttpFunctions& http) {
  // The system's proxy settings where the system can find them itself (Windows 8.1 and later),
  // else the ones set for WinHTTP.
  HINTERNET session = http.WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) {
    session = http.WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  // Without its time limits a download could wait for ever: no session without them.
  if (!http.WinHttpSetTimeouts(session, kResolveTimeoutMilliseconds, kConnectTimeoutMilliseconds,
                               kSendTimeoutMilliseconds, kReceiveTimeoutMilliseconds)) {
    const DWORD error = GetLastError();
    http.WinHttpCloseHandle(session);
    SetLastError(error);
    return nullptr;
  }
  // Windows 7 offers only TLS 1.0 unless asked; sites today want 1.2. Systems that refuse the
  // option choose well by themselves, so a refusal is no failure.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  http.WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  // A secure download stays secure: WinHTTP fails a redirect from https to http (with
  // ERROR_WINHTTP_REDIRECT_FAILED) before anything is asked of the plain site. That is the
  // system's default already, said here so that no other default creeps in. It is also the one
  // check that works under wine, which reports neither the answer's URL nor whether its
  // connection was secure.
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  http.WinHttpSetOption(session, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);
  return session;
}

// The response's Content-Length: nullopt when it has none or it is no number; a number too
// large for 64 bits as the largest count, which no limit allows.
std::optional<std::uint64_t> contentLength(const WinHttpFunctions& http, HINTERNET request) {
  wchar_t text[64];
  DWORD size = sizeof text;
  if (!http.WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                text, &size, WINHTTP_NO_HEADER_INDEX) ||
      text[0] == L'\0')
    return std::nullopt;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t length = 0;
  for (const wchar_t* c = text; *c; ++c) {
    if (*c < L'0' || *c > L'9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(*c - L'0');
    if (length > (kMost - digit) / 10) return kMost;
    length = length * 10 + digit;
  }
  return length;
}

DownloadResult fetchHttp(const WinHttpFunctions& http, const std::wstring& url,
                         const std::wstring& localPath, ProgressSink& sink,
                         std::uint64_t maxBytes) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!http.WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return DownloadResult::kUnknownFailure;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return DownloadResult::kUnknownFailure;
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  const InternetHandle session(http, openSession(http));
  if (!session) return lastFailure();
  const InternetHandle connection(http,
                                  http.WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return lastFailure();
  // WINHTTP_FLAG_REFRESH asks proxies on the way for a fresh copy too.
  const DWORD flags = WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0);
  const InternetHandle request(
      http, http.WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return lastFailure();
  if (!http.WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                               WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !http.WinHttpReceiveResponse(request.get(), nullptr))
    return lastFailure();

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!http.WinHttpQueryHeaders(
          request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastFailure();
  if (status < 200 || status > 299) return failureOfStatus(status);

  const std::optional<std::uint64_t> announced = contentLength(http, request.get());
  if (announced && *announced > maxBytes) return DownloadResult::kObjectNotFound;
  DownloadTarget target(localPath, sink, announced.value_or(0), maxBytes);
  if (!target.created()) return DownloadResult::kUnknownFailure;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    // Waits for bytes no longer than the receive time limit, and then reads only what has come:
    // wine's WinHttpReadData waits until the whole buffer is filled, however long the bytes
    // take. The pace is checked after each read.
    DWORD available = 0;
    if (!http.WinHttpQueryDataAvailable(request.get(), &available)) return lastFailure();
    if (available == 0) break;  // the end of the file
    DWORD got = 0;
    if (!http.WinHttpReadData(request.get(), chunk.data(),
                              static_cast<DWORD>(std::min<std::size_t>(available, chunk.size())),
                              &got))
      return lastFailure();
    if (got == 0) break;
    const DownloadResult appended = target.append(chunk.data(), got);
    if (appended != DownloadResult::kDone) return appended;
  }
  // A connection that ends before the announced length is a broken download.
  if (announced && target.done() != *announced) return DownloadResult::kDownloadFailure;
  return target.complete() ? DownloadResult::kDone : DownloadResult::kUnknownFailure;
}

}  // namespace

DownloadResult Win32Downloader::fetch(const std::wstring& url, const std::wstring& localPath,
                                      ProgressSink& sink, std::uint64_t maxBytes) {
  if (isFileUrl(url)) return fetchFileUrl(url, localPath, sink, maxBytes);
  const WinHttpFunctions* http = winHttpDll();
  if (!http) return DownloadResult::kUnknownFailure;
  return fetchHttp(*http, url, localPath, sink, maxBytes);
}

}  // namespace qfu::win32
