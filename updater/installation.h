// The two settings of an installation that are not the user's choices: the update site's base
// URL and the trusted signer of downloaded programs. They live in their own file beside the
// updater, "installation.ini", because the options dialog's Save writes update.ini anew with
// exactly its three keys.
#pragma once

#include <string>
#include <vector>

#include "updater/platform.h"

namespace qfu {

inline constexpr wchar_t kInstallationFileName[] = L"installation.ini";
inline constexpr wchar_t kKeySite[] = L"site";      // base URL, ending with a slash
inline constexpr wchar_t kKeySigner[] = L"signer";  // SHA-256 thumbprints, 64 hex digits each,
                                                    // separated by commas

inline constexpr wchar_t kDefaultSite[] = L"https://update.quillforge.net/krell/";

struct Installation {
  std::wstring site = kDefaultSite;   // always ends with a slash
  std::vector<std::wstring> signers;  // empty: no downloaded program is trusted
};

// The installation file in `packageFolder`, with the defaults for what it lacks. A site that
// is not an http, https or file URL is ignored (the default stays); a missing final slash is
// added. `signer` is a list of thumbprints separated by commas (a certificate's successor is
// named beside it while both are in use); an item that is not 64 hex digits is ignored.
Installation readInstallation(FileSystem& files, const std::wstring& packageFolder);

// The thumbprints in a comma-separated list, each 64 hex digits, in lower case and each once;
// items that are not thumbprints are left out.
std::vector<std::wstring> parseSignerList(std::wstring_view list);

}  // namespace qfu
