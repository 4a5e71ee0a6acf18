#include "updater/selfdel/hand_over.h"

#include <vector>

#include "updater/command_line.h"

namespace qfu::selfdel {
namespace {

// Windows compares names by upper-casing both with its own table. This one holds the letters
// of ASCII, Latin-1, Latin Extended-A, modern Greek and basic Cyrillic, which covers the
// package's languages and the folder names a map maker in Europe is likely to have. A pair
// missing here makes two spellings of one folder compare different, which refuses a hand-over;
// it never makes two folders compare the same.
wchar_t windowsUpper(wchar_t c) {
  const unsigned u = c;
  if (u >= L'a' && u <= L'z') return static_cast<wchar_t>(u - 0x20);
  if (u < 0xE0) return c;
  if (u <= 0xFE) return u == 0xF7 ? c : static_cast<wchar_t>(u - 0x20);  // 0xF7 is the sign ÷
  if (u == 0xFF) return L'\u0178';
  if (u <= 0x017F) {
    // Upper and lower letters alternate; where the upper one has the odd number, the lower
    // one's number is even. Windows maps the dotless i and the long s onto ASCII letters.
    if (u == 0x0131) return L'I';
    if (u == 0x017F) return L'S';
    if (u == 0x0130 || u == 0x0138 || u == 0x0149 || u == 0x0178) return c;
    const bool upperIsOdd = (u >= 0x0139 && u <= 0x0148) || (u >= 0x0179 && u <= 0x017E);
    const bool isLower = upperIsOdd ? u % 2 == 0 : u % 2 == 1;
    return isLower ? static_cast<wchar_t>(u - 1) : c;
  }
  // Greek: the plain letters but the final sigma, which has no capital of its own here, and the
  // ones with an accent or a diaeresis.
  if (u >= 0x03B1 && u <= 0x03CB && u != 0x03C2) return static_cast<wchar_t>(u - 0x20);
  if (u == 0x03AC) return L'\u0386';
  if (u >= 0x03AD && u <= 0x03AF) return static_cast<wchar_t>(u - 0x25);
  if (u == 0x03CC) return L'\u038C';
  if (u == 0x03CD || u == 0x03CE) return static_cast<wchar_t>(u - 0x3F);
  // Cyrillic: а to я, then ѐ to џ.
  if (u >= 0x0430 && u <= 0x044F) return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x0450 && u <= 0x045F) return static_cast<wchar_t>(u - 0x50);
  return c;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    if (windowsUpper(a[at]) != windowsUpper(b[at])) return false;
  }
  return true;
}

bool isAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The characters Windows refuses in a name, besides the backslash that separates names.
bool isForbidden(wchar_t c) {
  switch (c) {
    case L'<':
    case L'>':
    case L':':
    case L'"':
    case L'/':
    case L'|':
    case L'?':
    case L'*':
      return true;
    default:
      return c < 0x20;
  }
}

// Why `path` is not a full path that Windows opens as written; kNone when it is. Taken: a drive
// ("C:\") or a share ("\\server\share\") and then names separated by single backslashes. Since
// every part must be a plain name, the "\\?\" and "\\.\" forms fail too ("?" is forbidden and
// "." irregular), and so does a path ending in a backslash.
Refusal checkPath(std::wstring_view path) {
  std::wstring_view rest;
  std::size_t leastParts = 1;  // the file's name
  if (path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
    rest = path.substr(3);
  } else if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
    rest = path.substr(2);
    leastParts = 3;  // server, share, name
  } else {
    return Refusal::kNotAbsolute;
  }
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= rest.size(); ++at) {
    if (at == rest.size() || rest[at] == L'\\') {
      parts.push_back(rest.substr(start, at - start));
      start = at + 1;
    }
  }
  for (const std::wstring_view part : parts) {
    // Windows drops a closing dot or space and resolves "." and ".."; any of them would make
    // the path name another file than the one written.
    if (part.empty() || part.back() == L'.' || part.back() == L' ') return Refusal::kIrregularPart;
    for (const wchar_t c : part) {
      if (isForbidden(c)) return Refusal::kForbiddenCharacter;
    }
  }
  return parts.size() < leastParts ? Refusal::kNotAbsolute : Refusal::kNone;
}

bool endsWithProgramExtension(std::wstring_view path) {
  constexpr std::wstring_view kExtension = L".exe";
  return path.size() >= kExtension.size() &&
         sameName(path.substr(path.size() - kExtension.size()), kExtension);
}

// Tries to move the successor over the updater until it works, fails for another reason than
// the file being held, or kWaitMilliseconds have passed since the first try. The last try
// comes at or after the bound, so a file that lets go just in time is still taken.
ReplaceResult replaceWhenFree(HandOverPlatform& platform, const HandOverRequest& request) {
  const std::uint64_t start = platform.milliseconds();
  for (;;) {
    const ReplaceResult result = platform.replaceFile(request.successor, request.updater);
    if (result != ReplaceResult::kInUse) return result;
    if (platform.milliseconds() - start >= kWaitMilliseconds) return result;
    platform.sleep(kRetryPauseMilliseconds);
  }
}

}  // namespace

HandOverRequest readHandOverRequest(std::wstring_view commandLine) {
  HandOverRequest request;
  const std::vector<std::wstring> tokens = splitCommandLine(commandLine);
  if (tokens.size() != 4) {
    request.refusal = Refusal::kArgumentCount;
    return request;
  }
  const std::wstring& self = tokens[0];
  const std::wstring& updater = tokens[1];
  const std::wstring& successor = tokens[2];
  const std::wstring& switchToken = tokens[3];
  if (switchToken != kSwitchLoud && switchToken != kSwitchSilent) {
    request.refusal = Refusal::kSwitch;
    return request;
  }
  for (const std::wstring* path : {&self, &updater, &successor}) {
    request.refusal = checkPath(*path);
    if (request.refusal != Refusal::kNone) return request;
  }
  if (successor != updater + L"_") {
    request.refusal = Refusal::kSuccessorName;
  } else if (!endsWithProgramExtension(updater)) {
    request.refusal = Refusal::kNotAProgram;
  } else if (sameName(updater, self)) {
    request.refusal = Refusal::kItself;
  } else if (!sameName(folderOf(updater), folderOf(self))) {
    request.refusal = Refusal::kOtherFolder;
  } else {
    request.updater = updater;
    request.successor = successor;
    request.switchToken = switchToken;
  }
  return request;
}

int runHandOver(std::wstring_view commandLine, HandOverPlatform& platform) {
  const HandOverRequest request = readHandOverRequest(commandLine);
  if (request.refusal != Refusal::kNone) return kExitRefused;
  const std::wstring folder = folderOf(request.updater);
  const std::wstring started = L"\"" + request.updater + L"\" " + request.switchToken;
  if (replaceWhenFree(platform, request) == ReplaceResult::kReplaced) {
    // The new updater is in place even when it does not start; the user's next start runs it.
    return platform.startProgram(started, folder) ? kExitHandedOver : kExitHandOverFailed;
  }
  // The successor is the one file this program may delete: gone, it cannot be taken for an
  // updater by anyone, and the old updater's next run fetches it again.
  platform.removeFile(request.successor);
  platform.startProgram(started + L" " + std::wstring(kSwitchHandOverFailed), folder);
  return kExitHandOverFailed;
}

}  // namespace qfu::selfdel
