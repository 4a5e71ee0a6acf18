/*
 * Reads the installation file beside the updater into an Installation, starting from the struct's
 * defaults. The site value is kept only when it begins with an accepted scheme, and it is given a
 * final slash. The signer value goes through parseSignerList, which keeps distinct lower-case
 * 64-digit hex thumbprints. A missing or rejected key leaves its default in place.
 */
#include "updater/installation.h"

#include "updater/settings.h"

namespace qfu {
namespace {

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

bool isThumbprint(std::wstring_view text) {
  // The length check comes first, so an item that is not exactly 64 characters fails before any
  // character is examined.
  if (text.size() != 64) return false;
  for (const wchar_t c : text) {
    const bool hex =
        (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> parseSignerList(std::wstring_view list) {
  std::vector<std::wstring> signers;
  while (!list.empty()) {
    const std::size_t comma = list.find(L',');
    // When no comma is left, find returns npos and substr takes the rest of the list, so the last
    // item is handled like the others. An empty item between two commas simply fails isThumbprint.
    const std::wstring_view item = list.substr(0, comma);
    if (isThumbprint(item)) {
      std::wstring thumbprint(item);
      for (wchar_t& c : thumbprint) {
        // Lower-casing first makes an upper-case and a lower-case spelling of one thumbprint
        // compare equal in the duplicate check, so it is kept once, at its first position.
        if (c >= L'A' && c <= L'F') c = c - L'A' + L'a';
      }
      bool known = false;
      for (const std::wstring& signer : signers) known = known || signer == thumbprint;
      if (!known) signers.push_back(thumbprint);
    }
    if (comma == std::wstring_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return signers;
}

Installation readInstallation(FileSystem& files, const std::wstring& packageFolder) {
  Installation installation;
  const Settings settings = ReadSettings(files, packageFolder + kInstallationFileName);
  if (const auto site = settings.find(kKeySite); site != settings.end()) {
    std::wstring url = site->second;
    // Only the schemes the downloader speaks; anything else could name what is not a site.
    if (startsWith(url, L"https://") || startsWith(url, L"http://") ||
        startsWith(url, L"file:///")) {
      // url cannot be empty here because it matched one of the prefixes, so back() has a character
      // to read.
      if (url.back() != L'/') url += L'/';
      installation.site = url;
    }
  }
  if (const auto signer = settings.find(kKeySigner); signer != settings.end()) {
    installation.signers = parseSignerList(signer->second);
  }
  return installation;
}

}  // namespace qfu
