// The about window: the main window when the command line names no pass. A short text, a link
// to the project's web page and an Exit button; closing it ends the process with exit code 0.
#pragma once

#include <windows.h>

#include "program_version.h"

namespace qf::win32 {

// The project's web page: the link's text and the address a click opens.
// It is drawn right-aligned on the first line and must fit the link area (about 90 pixels);
// the "www." form lets the shell open it as a web address.
inline constexpr const char kProjectAddress[] = "www.qf.test";

inline constexpr const char kAboutText[] =
    "Krell parser and optimizer Quillforge v " QF_VERSION_TEXT
    "\r\n"
    "Written by the Quillforge developers";

// Owned by WinMain, alive for the whole process.
struct AboutView {
  HFONT font = nullptr;          // MS Sans Serif 13, for the text and the button
  HFONT linkFont = nullptr;      // the same, underlined
  HCURSOR handCursor = nullptr;  // cursor resource 64, shown over the link
  bool linkHot = false;          // the mouse is over the link: light blue; otherwise blue
};

// Registers the main-window class with the about procedure, creates the window and its Exit
// button and gives the button the keyboard focus. False when a window cannot be created.
bool createAboutWindow(HINSTANCE instance, AboutView& view);

}  // namespace qf::win32
