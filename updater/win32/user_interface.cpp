#include "user_interface.h"

#include "options_window.h"
#include "user32_dll.h"

namespace qfu::win32 {

bool Win32UserInterface::openProgressWindow() { return progress_.open(); }

void Win32UserInterface::setStatus(const std::wstring& text) { progress_.setStatus(text); }

void Win32UserInterface::setProgress(std::uint64_t done, std::uint64_t total) {
  progress_.setProgress(done, total);
}

Answer Win32UserInterface::showMessage(const std::wstring& text, const std::wstring& caption,
                                       MessageIcon icon, MessageButtons buttons,
                                       MessageOwner owner) {
  UINT style = buttons == MessageButtons::kYesNo ? MB_YESNO : MB_OK;
  if (icon == MessageIcon::kInformation) style |= MB_ICONINFORMATION;
  if (icon == MessageIcon::kError) style |= MB_ICONERROR;
  // With the progress window as owner the box disables it; without one (the first-run
  // question, the closing message, a silent run) the box is task-modal so that no other
  // window of the updater takes input while it waits.
  HWND window = owner == MessageOwner::kProgressWindow ? progress_.window() : nullptr;
  if (!window) style |= MB_TASKMODAL;
  // Without user32 no box can be shown, and no answer given: OK, which asks for nothing.
  const User32Functions* user32 = user32Dll();
  if (!user32) return Answer::kOk;
  switch (user32->MessageBoxW(window, text.c_str(), caption.c_str(), style)) {
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    default:
      return Answer::kOk;
  }
}

int Win32UserInterface::runOptionsDialog(OptionsDialog& dialog) {
  return runOptionsWindow(instance_, dialog);
}

}  // namespace qfu::win32
