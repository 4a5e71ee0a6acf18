// The updater's command line and the paths formed from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qfu {

// Splits a command line into tokens: white space separates them; a token that starts with a
// double quote loses it and ends at the next double quote followed by white space or by the
// end, which is dropped too; a quote inside an unquoted token is an ordinary character.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// `path` up to and including its last backslash; empty when it has none.
std::wstring folderOf(const std::wstring& path);

// The folder that holds `packageFolder` (given with its trailing backslash), with a trailing
// backslash; empty when the package folder is a drive's root.
std::wstring parentFolderOf(const std::wstring& packageFolder);

}  // namespace qfu
