// The progress window: the main window in pass mode. It shows the map path, the current
// status text and a progress bar, and ends the process when the worker reports completion.
#pragma once

#include <windows.h>

#include <atomic>

namespace qf::win32 {

// What the progress window paints. Owned by WinMain, alive for the whole process.
struct ProgressView {
  HFONT font = nullptr;                      // MS Sans Serif 13
  const char* mapPath = "";                  // from the run settings, never changes
  std::atomic<const char*> status{nullptr};  // one of the fixed status texts; the worker
                                             // replaces it whole, the paint reads it
  HWND window = nullptr;
  HWND bar = nullptr;  // msctls_progress32, range 0..100
};

// Registers the main-window class with the progress procedure and creates the window and its
// progress bar, both visible. Fills view.window and view.bar; false when either fails.
bool createProgressWindow(HINSTANCE instance, ProgressView& view);

}  // namespace qf::win32
