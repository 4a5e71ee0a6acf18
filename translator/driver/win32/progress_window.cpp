/*
 * Paints the progress window and reacts to the worker's two private messages. createProgressWindow
 * registers the shared main-window class with progressProcedure, creates the window with the
 * ProgressView as creation data and adds a smooth progress bar. WM_NCCREATE keeps the view pointer
 * for later paints. Each paint draws the map path and the status text the worker last stored.
 * kMessageRunFinished ends the process with code 0, and kMessageErrorTakesOver destroys the window
 * so the error report can take over.
 */
#include "progress_window.h"

#include <commctrl.h>

#include "main_window.h"
#include "resource.h"

namespace qf::win32 {
namespace {

// Where the two lines are drawn, each on one line, shortened in the middle when too long.
constexpr RECT kMapPathArea = {16, 16, 370, 64};
// Starts 20 pixels below the path line.
constexpr RECT kStatusArea = {16, 36, 370, 64};
// DT_PATH_ELLIPSIS replaces the middle of an over-long text with an ellipsis and keeps its last
// path part.
constexpr UINT kLineFormat = DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;

void paintProgress(HWND window, const ProgressView& view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HGDIOBJ previousFont = SelectObject(dc, view.font);
  SetBkMode(dc, TRANSPARENT);
  RECT area = kMapPathArea;
  DrawTextA(dc, view.mapPath, -1, &area, kLineFormat);
  area = kStatusArea;
  // The atomic load gives either the old or the new status pointer, never a torn one.
  DrawTextA(dc, view.status.load(), -1, &area, kLineFormat);
  SelectObject(dc, previousFont);
  EndPaint(window, &paint);
}

LRESULT CALLBACK progressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT:
      paintProgress(
          window, *reinterpret_cast<const ProgressView*>(GetWindowLongPtrA(window, GWLP_USERDATA)));
      return 0;
    case kMessageRunFinished:
      ExitProcess(0);
    case kMessageErrorTakesOver:
      // The procedure has no WM_DESTROY case, so destroying the window does not end the process.
      DestroyWindow(window);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool createProgressWindow(HINSTANCE instance, ProgressView& view) {
  WNDCLASSA windowClass = {};
  // CS_NOCLOSE disables the close command, so the run cannot be closed from the window.
  windowClass.style = kMainClassStyle | CS_NOCLOSE;
  windowClass.lpfnWndProc = progressProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
  windowClass.lpszClassName = kMainWindowClass;
  if (!RegisterClassA(&windowClass)) return false;

  const POINT place = mainWindowPlacement();
  view.window = CreateWindowExA(
      0, kMainWindowClass, kProgramTitle, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, place.x, place.y,
      kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, &view);
  if (!view.window) return false;
  view.bar = CreateWindowExA(
      0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 16, 62, 362, 18, view.window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PROGRESS_BAR)), instance, nullptr);
  return view.bar != nullptr;
}

}  // namespace qf::win32
