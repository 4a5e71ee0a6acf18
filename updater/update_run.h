// The updater's entry: the command line's switch, the first-run question, the options dialog
// and the update run with its order of checks and downloads, closing messages and exit codes.
#pragma once

#include <string>
#include <string_view>

#include "updater/platform.h"

namespace qfu {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // network error, no progress window, or handed over
inline constexpr int kExitAskYes = 6;
inline constexpr int kExitAskNo = 7;

// Runs the program as started with `commandLine`; `modulePath` is the updater's own module
// file, whose folder is the package folder. Returns the exit code.
int runUpdater(std::wstring_view commandLine, const std::wstring& modulePath, Platform& platform);

}  // namespace qfu
