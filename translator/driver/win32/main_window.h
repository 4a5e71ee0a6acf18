// What the progress window and the about window share: the one main-window class name, the
// title, size and placement, and the private messages the worker sends to the main thread.
#pragma once

#include <windows.h>

#include "program_version.h"

namespace qf::win32 {

inline constexpr const char kMainWindowClass[] = "war3map.j";
inline constexpr const char kProgramTitle[] = "Quillforge " QF_VERSION_TEXT;

inline constexpr int kMainWindowWidth = 402;
inline constexpr int kMainWindowHeight = 121;

// Posted by the worker when the archive holds the result: the main window ends the process
// with exit code 0.
inline constexpr UINT kMessageRunFinished = WM_USER + 2;
// Sent by the error report handover: the progress window destroys itself.
inline constexpr UINT kMessageErrorTakesOver = WM_USER + 3;

// Class style of the main window in both modes; the progress window adds CS_NOCLOSE.
inline constexpr UINT kMainClassStyle = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNWINDOW;

// Top-left corner of the main window: half the screen less 201 across and less 75 down.
POINT mainWindowPlacement();

}  // namespace qf::win32
