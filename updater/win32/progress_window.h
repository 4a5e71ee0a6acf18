// The progress window of a loud update run: a status line and a bar, and no message loop of
// its own. The run downloads on the window's thread, so every change pumps the pending
// messages to keep the window painted.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qfu::win32 {

class ProgressWindow {
 public:
  explicit ProgressWindow(HINSTANCE instance) : instance_(instance) {}

  // Registers the class and creates the window with its two controls, visible and painted.
  // False when any of them fails.
  bool open();
  void setStatus(const std::wstring& text);
  void setProgress(std::uint64_t done, std::uint64_t total);
  HWND window() const { return window_; }  // null until open() has worked

 private:
  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND status_ = nullptr;  // the "STATIC" status line
  HWND bar_ = nullptr;     // msctls_progress32
};

// Dispatches every message waiting for this thread, and returns when there is none left.
void pumpPendingMessages();

}  // namespace qfu::win32
