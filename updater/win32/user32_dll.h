// The functions of user32.dll that the windows, message boxes and the string table call, bound
// once from the system folder's copy (system_dll.h says why). Fields and exports share their
// names.
#pragma once

#include <windows.h>

namespace qfu::win32 {

struct User32Functions {
  decltype(&::CheckDlgButton) CheckDlgButton;
  decltype(&::CreateWindowExW) CreateWindowExW;
  decltype(&::DefWindowProcW) DefWindowProcW;
  decltype(&::DialogBoxParamW) DialogBoxParamW;
  decltype(&::DispatchMessageW) DispatchMessageW;
  decltype(&::EndDialog) EndDialog;
  decltype(&::GetDesktopWindow) GetDesktopWindow;
  decltype(&::GetWindowLongPtrW) GetWindowLongPtrW;
  decltype(&::GetWindowRect) GetWindowRect;
  decltype(&::InvalidateRect) InvalidateRect;
  decltype(&::IsDlgButtonChecked) IsDlgButtonChecked;
  decltype(&::LoadCursorW) LoadCursorW;
  decltype(&::LoadIconW) LoadIconW;
  decltype(&::LoadStringW) LoadStringW;
  decltype(&::MessageBoxW) MessageBoxW;
  decltype(&::PeekMessageW) PeekMessageW;
  decltype(&::PostQuitMessage) PostQuitMessage;
  decltype(&::RegisterClassW) RegisterClassW;
  decltype(&::SendDlgItemMessageW) SendDlgItemMessageW;
  decltype(&::SendMessageW) SendMessageW;
  decltype(&::SetDlgItemTextW) SetDlgItemTextW;
  decltype(&::SetWindowLongPtrW) SetWindowLongPtrW;
  decltype(&::SetWindowTextW) SetWindowTextW;
  decltype(&::TranslateMessage) TranslateMessage;
  decltype(&::UpdateWindow) UpdateWindow;
};

// The table, bound at the first call (after version.dll, which wine's user32 imports); null when
// the DLL or one of its functions is missing.
const User32Functions* user32Dll();

}  // namespace qfu::win32
