// What each downloaded archive may write into the package folder. The zip-slip rules
// (entryTargetPath) keep every entry inside the folder; these keep each archive to its own
// job, so that a hostile site cannot plant a program, a DLL that the loader would pick up
// beside the updater, or a settings file such as installation.ini through an archive that
// nobody signs:
//   - lib.zip writes below lib/ only;
//   - a manual archive writes documents only: no name that Windows would run, load or read as
//     settings, no name of a file the package itself uses (nor one in the form of a short name,
//     which may stand for one), and nothing in lib/;
//   - the translator archive writes Quillforge.exe alone, under kStagedTranslatorName, to be
//     checked before it takes its place;
//   - no archive writes a part named like a Windows device (CON, NUL, COM1, LPT1 ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace qfu {

// Where an entry goes, or why not.
struct EntryDecision {
  std::optional<std::wstring> target;  // the relative name to write, with "/" between parts
  std::wstring reason;                 // why it is skipped, when `target` is empty
};

// The decision for the entry named `name` (decoded, "/" between parts, a folder's name may end
// in "/") of an archive of `kind`. Every part of the name compares as Windows opens it: without
// regard to case, and with the dots and spaces that Windows trims from its end trimmed. A
// backslash counts as a separator too.
EntryDecision decideEntry(ArchiveKind kind, std::wstring_view name);

// True when Windows would run, load or read as settings a file named `name` (its last part):
// programs, libraries, scripts, shortcuts, installers, manifests, "*.local" redirections and
// ini files. Case and trailing dots and spaces are ignored.
bool isActiveFileName(std::wstring_view name);

// True when `name` (its last part) is the name of a file the package uses in its folder, or
// of one the updater writes there.
bool isPackageFileName(std::wstring_view name);

}  // namespace qfu
