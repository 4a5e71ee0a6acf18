#include "updater/archive_rules.h"

#include <array>

namespace qfu {
namespace {

wchar_t lowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; }

// The name as Windows opens it: lower case (ASCII; the names that matter are ASCII), without
// the dots and spaces that it trims from the end.
std::wstring canonical(std::wstring_view name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  std::wstring result(name);
  for (wchar_t& c : result) c = lowerAscii(c);
  return result;
}

// The last part of a path with "/" between parts; a folder's closing "/" does not count.
std::wstring_view lastPart(std::wstring_view name) {
  if (!name.empty() && name.back() == L'/') name.remove_suffix(1);
  const std::size_t slash = name.rfind(L'/');
  return slash == std::wstring_view::npos ? name : name.substr(slash + 1);
}

bool endsWith(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Extensions of files that the loader, the shell or a script host runs or loads, or that
// Windows reads as settings; lower case, with their dot.
constexpr std::array<std::wstring_view, 41> kActiveExtensions = {
    L".exe",       L".dll",        L".ini",
    L".sys",       L".com",        L".bat",
    L".cmd",       L".scr",        L".cpl",
    L".ocx",       L".manifest",   L".lnk",
    L".url",       L".pif",        L".msi",
    L".msp",       L".mst",        L".vbs",
    L".vbe",       L".js",         L".jse",
    L".wsf",       L".wsh",        L".ps1",
    L".psm1",      L".hta",        L".reg",
    L".inf",       L".msc",        L".jar",
    L".local",     L".config",     L".drv",
    L".efi",       L".mui",        L".scf",
    L".appref-ms", L".library-ms", L".settingcontent-ms",
    L".chm",       L".application"};

// Files the package uses or the updater writes in the package folder, lower case.
constexpr std::array<std::wstring_view, 17> kPackageFileNames = {L"quillforge.exe",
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

}  // namespace

bool IsActiveFileName(std::wstring_view name) {
  const std::wstring file = canonical(lastPart(name));
  for (const std::wstring_view extension : kActiveExtensions) {
    if (endsWith(file, extension)) return true;
  }
  return false;
}

bool IsPackageFileName(std::wstring_view name) {
  const std::wstring file = canonical(lastPart(name));
  for (const std::wstring_view known : kPackageFileNames) {
    if (file == known) return true;
  }
  // The archives the updater downloads into the folder.
  return (startsWith(file, L"manual-") && endsWith(file, L".zip")) ||
         (startsWith(file, L"krell_quillforge_v") && endsWith(file, L"_exe.zip"));
}

EntryDecision DecideEntry(ArchiveKind kind, std::wstring_view name) {
  const std::wstring folded = canonical(name);
  switch (kind) {
    case ArchiveKind::kLibrary:
      // The folder entry "lib/" itself, and everything below it.
      if (folded == L"lib/" || folded == L"lib" || startsWith(folded, L"lib/")) {
        return {std::wstring(name), {}};
      }
      return {std::nullopt, L"outside lib/"};
    case ArchiveKind::kManual: {
      if (folded == L"lib" || folded == L"lib/" || startsWith(folded, L"lib/")) {
        return {std::nullopt, L"inside the library folder"};
      }
      // Every part counts, folders too: a folder "QFupdate.exe.local" would redirect the
      // updater's DLLs, and no folder may take a name the package uses.
      std::wstring_view rest = name;
      while (!rest.empty()) {
        const std::size_t slash = rest.find(L'/');
        const std::wstring_view part = rest.substr(0, slash);
        if (IsPackageFileName(part)) return {std::nullopt, L"named like a file of the package"};
        if (IsActiveFileName(part)) return {std::nullopt, L"a program or settings file"};
        if (slash == std::wstring_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
      return {std::wstring(name), {}};
    }
    case ArchiveKind::kTranslator:
      if (folded == L"quillforge.exe") return {std::wstring(kStagedTranslatorName), {}};
      return {std::nullopt, L"not Quillforge.exe"};
  }
  return {std::nullopt, L"unknown archive"};
}

}  // namespace qfu
