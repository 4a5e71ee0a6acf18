#include "updater/archive_rules.h"

#include <vector>

namespace qfu {
namespace {

// Windows compares names by upper-casing both sides. Besides the ASCII letters, NTFS's
// upper-case table maps two letters onto ASCII ones: the dotless i onto I and the long s onto S,
// so "setup.ıni" opens "setup.ini". Everything else outside ASCII stays what it is.
wchar_t foldLetter(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c - L'A' + L'a');
  if (c == L'\u0131') return L'i';
  if (c == L'\u017F') return L's';
  return c;
}

// One part of a name as Windows opens it: folded, without the dots and spaces that it trims
// from the end. (Windows trims them from the last part of a path; a folder made on the way is
// the last part of its own creation, so every part counts.)
std::wstring canonical(std::wstring_view part) {
  while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
  std::wstring result(part);
  for (wchar_t& c : result) c = foldLetter(c);
  return result;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The canonical parts of a name. A backslash separates parts too: Windows reads it so, even
// though the zip-slip rules refuse such a name anyway. A folder's closing separator adds no part.
std::vector<std::wstring> canonicalParts(std::wstring_view name) {
  if (!name.empty() && isSeparator(name.back())) name.remove_suffix(1);
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at == name.size() || isSeparator(name[at])) {
      parts.push_back(canonical(name.substr(start, at - start)));
      start = at + 1;
    }
  }
  return parts;
}

std::wstring_view lastPart(std::wstring_view name) {
  if (!name.empty() && isSeparator(name.back())) name.remove_suffix(1);
  std::size_t at = name.size();
  while (at > 0 && !isSeparator(name[at - 1])) --at;
  return name.substr(at);
}

bool endsWith(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Extensions of files that the loader, the shell, a script host or an installer runs or loads,
// or that Windows reads as settings; folded, with their dot. The list errs towards refusing:
// a manual has no business holding any of them.
constexpr std::wstring_view kActiveExtensions[] = {
    // programs, libraries and what the loader takes as such
    L".exe", L".com", L".scr", L".pif", L".dll", L".ocx", L".cpl", L".sys", L".drv", L".efi",
    L".mui", L".ax", L".acm", L".ime", L".tsp", L".xll",
    // loader redirection and settings
    L".local", L".manifest", L".config", L".ini", L".inf", L".reg", L".theme", L".themepack",
    L".deskthemepack",
    // scripts and script hosts
    L".bat", L".cmd", L".vb", L".vbs", L".vbe", L".js", L".jse", L".ws", L".wsf", L".wsh", L".wsc",
    L".sct", L".ps1", L".psm1", L".psd1", L".ps1xml", L".psc1", L".hta", L".msc", L".jar", L".chm",
    // installers and packages
    L".msi", L".msp", L".mst", L".msu", L".appx", L".appxbundle", L".msix", L".msixbundle",
    L".appinstaller", L".application", L".appref-ms", L".xbap", L".gadget",
    // shell links and shell settings
    L".lnk", L".url", L".website", L".scf", L".shb", L".shs", L".library-ms", L".search-ms",
    L".searchconnector-ms", L".settingcontent-ms"};

// Files the package uses or the updater writes in the package folder, folded.
constexpr std::wstring_view kPackageFileNames[] = {L"quillforge.exe",
                                                   L"qfupdate.exe",
                                                   L"qfu_selfdel.exe",
                                                   L"zorpatcher.exe",
                                                   L"sfmpq.dll",
                                                   L"installation.ini",
                                                   L"update.ini",
                                                   L"update.dat",
                                                   L"update.new",
                                                   L"krcv.dll",
                                                   L"lib.zip",
                                                   L"qfupdate.log",
                                                   L"quillforge.exe_",
                                                   L"qfupdate.exe_",
                                                   L"sfmpq.dll_",
                                                   L"quillforge.exe.new",
                                                   L"~qfupdate-unpacking.tmp"};

// The names Windows opens as devices rather than files, whatever extension follows ("con.txt",
// "nul.tar.gz") and with blanks before the extension ("aux .txt"); folded.
constexpr std::wstring_view kDeviceNames[] = {L"con", L"prn",    L"aux",
                                              L"nul", L"conin$", L"conout$"};

bool isActivePart(std::wstring_view part) {
  for (const std::wstring_view extension : kActiveExtensions) {
    if (endsWith(part, extension)) return true;
  }
  return false;
}

bool isPackagePart(std::wstring_view part) {
  for (const std::wstring_view known : kPackageFileNames) {
    if (part == known) return true;
  }
  // The archives the updater downloads into the folder.
  return (startsWith(part, L"manual-") && endsWith(part, L".zip")) ||
         (startsWith(part, L"krell_quillforge_v") && endsWith(part, L"_exe.zip"));
}

bool isDevicePart(std::wstring_view part) {
  std::wstring_view base = part.substr(0, part.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (const std::wstring_view device : kDeviceNames) {
    if (base == device) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and the superscript digits 1 to 3 that Windows reads alike.
  if (base.size() != 4 || !(startsWith(base, L"com") || startsWith(base, L"lpt"))) return false;
  const wchar_t digit = base[3];
  return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

// A part in the form of an 8.3 short name ("QFUPDA~1.LOG"): on a volume that keeps short names
// it opens whatever file has it, so it may stand for a file of the package under another name.
bool isShortNamePart(std::wstring_view part) {
  for (std::size_t tilde = part.find(L'~'); tilde != std::wstring_view::npos;
       tilde = part.find(L'~', tilde + 1)) {
    if (tilde + 1 < part.size() && part[tilde + 1] >= L'0' && part[tilde + 1] <= L'9') return true;
  }
  return false;
}

}  // namespace

bool isActiveFileName(std::wstring_view name) { return isActivePart(canonical(lastPart(name))); }

bool isPackageFileName(std::wstring_view name) { return isPackagePart(canonical(lastPart(name))); }

EntryDecision decideEntry(ArchiveKind kind, std::wstring_view name) {
  const bool isFolder = !name.empty() && isSeparator(name.back());
  const std::vector<std::wstring> parts = canonicalParts(name);
  // A device in any part: as the file it is written to nothing, as a folder it cannot be made.
  for (const std::wstring& part : parts) {
    if (isDevicePart(part)) return {std::nullopt, L"a Windows device name"};
  }
  switch (kind) {
    case ArchiveKind::kLibrary:
      // The folder entry "lib/" itself, and everything below it; a file named "lib" is not.
      if (parts.front() == L"lib" && (parts.size() > 1 || isFolder)) {
        return {std::wstring(name), {}};
      }
      return {std::nullopt, L"outside lib/"};
    case ArchiveKind::kManual:
      if (parts.front() == L"lib") return {std::nullopt, L"inside the library folder"};
      // Every part counts, folders too: a folder "QFupdate.exe.local" would redirect the
      // updater's DLLs, and no folder may take a name the package uses.
      for (const std::wstring& part : parts) {
        if (isPackagePart(part)) return {std::nullopt, L"named like a file of the package"};
        if (isActivePart(part)) return {std::nullopt, L"a program or settings file"};
        if (isShortNamePart(part)) return {std::nullopt, L"may be the short name of another file"};
      }
      return {std::wstring(name), {}};
    case ArchiveKind::kTranslator:
      if (parts.size() == 1 && !isFolder && parts.front() == L"quillforge.exe") {
        return {std::wstring(kStagedTranslatorName), {}};
      }
      return {std::nullopt, L"not Quillforge.exe"};
  }
  return {std::nullopt, L"unknown archive"};
}

}  // namespace qfu
