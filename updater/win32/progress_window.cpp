#include "progress_window.h"

#include <commctrl.h>

#include <climits>

#include "comctl32_dll.h"
#include "resource.h"
#include "updater/texts.h"
#include "user32_dll.h"

namespace qfu::win32 {
namespace {

constexpr wchar_t kProgressClass[] = L"QFUpdater";
constexpr int kWidth = 250;
constexpr int kHeight = 90;

LRESULT CALLBACK progressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      user32Dll()->PostQuitMessage(0);
      return 0;
  }
  return user32Dll()->DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void pumpPendingMessages() {
  const User32Functions* user32 = user32Dll();
  if (!user32) return;  // no windows either
  MSG message;
  while (user32->PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    user32->TranslateMessage(&message);
    user32->DispatchMessageW(&message);
  }
}

bool ProgressWindow::open() {
  const User32Functions* user32 = user32Dll();
  const Comctl32Functions* comctl32 = comctl32Dll();
  if (!user32 || !comctl32) return false;
  // On Windows the system folder's comctl32.dll is the classic one (version 5). The manifest
  // asks for the visual-style one (version 6): the system takes that from its own assembly
  // store and registers its classes itself when the first window of one is made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  comctl32->InitCommonControlsEx(&controls);

  WNDCLASSW windowClass = {};
  // No close box: the run cannot be stopped halfway, and the window ends with the process.
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE;
  windowClass.lpfnWndProc = progressProcedure;
  windowClass.hInstance = instance_;
  windowClass.hIcon = user32->LoadIconW(instance_, MAKEINTRESOURCEW(IDI_PROGRAM));
  windowClass.hCursor = user32->LoadCursorW(nullptr, IDC_ARROW);
  // The menu colour as a class brush: system colour + 1, the value 5.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
  windowClass.lpszClassName = kProgressClass;
  if (!user32->RegisterClassW(&windowClass)) return false;

  // Centred across and a little above the middle, on the desktop window's rectangle.
  RECT desktop;
  user32->GetWindowRect(user32->GetDesktopWindow(), &desktop);
  const int x = (desktop.right - desktop.left) / 2 - kWidth / 2;
  const int y = (desktop.bottom - desktop.top) / 2 - 75;
  window_ = user32->CreateWindowExW(0, kProgressClass, kCaptionUpdate,
                                    WS_VISIBLE | WS_CAPTION | WS_SYSMENU, x, y, kWidth, kHeight,
                                    nullptr, nullptr, instance_, nullptr);
  if (!window_) return false;
  status_ =
      user32->CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", kFirstStatusLine, WS_CHILD | WS_VISIBLE,
                              6, 7, 290, 18, window_, nullptr, instance_, nullptr);
  bar_ = user32->CreateWindowExW(
      WS_EX_TOOLWINDOW, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 5, 31, 230, 23,
      window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PROGRESS_BAR)), instance_, nullptr);
  if (!status_ || !bar_) return false;
  pumpPendingMessages();
  return true;
}

void ProgressWindow::setStatus(const std::wstring& text) {
  if (!window_) return;  // and so user32 is bound
  user32Dll()->SetWindowTextW(status_, text.c_str());
  pumpPendingMessages();
}

void ProgressWindow::setProgress(std::uint64_t done, std::uint64_t total) {
  if (!window_) return;  // and so user32 is bound
  const User32Functions& user32 = *user32Dll();
  user32.InvalidateRect(status_, nullptr, TRUE);
  user32.UpdateWindow(status_);
  // The bar's range is an int: larger counts are halved together until the total fits, so
  // the bar still runs over its whole length for a file of any size.
  while (total > static_cast<std::uint64_t>(INT_MAX)) {
    total >>= 1;
    done >>= 1;
  }
  if (done > total) done = total;
  user32.SendMessageW(bar_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
  user32.SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  pumpPendingMessages();
}

}  // namespace qfu::win32
