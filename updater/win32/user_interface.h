// The windows of an update run: the progress window, message boxes and the options dialog.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "progress_window.h"
#include "updater/platform.h"

namespace qfu::win32 {

class Win32UserInterface : public UserInterface {
 public:
  explicit Win32UserInterface(HINSTANCE instance) : instance_(instance), progress_(instance) {}

  bool openProgressWindow() override;
  void setStatus(const std::wstring& text) override;
  void setProgress(std::uint64_t done, std::uint64_t total) override;
  Answer showMessage(const std::wstring& text, const std::wstring& caption, MessageIcon icon,
                     MessageButtons buttons, MessageOwner owner) override;
  int runOptionsDialog(OptionsDialog& dialog) override;

 private:
  HINSTANCE instance_;
  ProgressWindow progress_;  // has no window in silent mode
};

}  // namespace qfu::win32
