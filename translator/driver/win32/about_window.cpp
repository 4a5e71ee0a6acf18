/*
 * Draws the about window and handles its link and Exit button. createAboutWindow registers the
 * shared main-window class with aboutProcedure and passes the AboutView as creation data.
 * WM_NCCREATE keeps that pointer in the window's user data, and the paint and mouse handlers read
 * it back through viewOf. Mouse moves set view.linkHot, which picks the link colour on the next
 * paint. A click in the hit area opens the address through the shell; the Exit button or
 * destroying the window ends the process with code 0.
 */
#include "about_window.h"

#include <shellapi.h>

#include "main_window.h"
#include "resource.h"
#include "ui_fonts.h"

namespace qf::win32 {
namespace {

// The text and the link are drawn into this same rectangle, the text left-aligned and the link
// right-aligned, so the link sits at the right end of the first line.
constexpr RECT kTextArea = {16, 16, 370, 64};
// The link reacts from x 280 to 372 and y 16 to 28, both inclusive, in client coordinates.
constexpr RECT kLinkHitArea = {280, 16, 372, 28};
// What is repainted when the link changes colour.
constexpr RECT kLinkRepaintArea = {280, 16, 370, 28};

constexpr COLORREF kLinkColour = RGB(0, 0, 255);
constexpr COLORREF kLinkHotColour = RGB(64, 64, 255);

// The casts through short keep coordinates left of or above the client area negative, so LOWORD
// 0xFFFF becomes -1 and falls outside the link.
bool insideLink(LPARAM lParam) {
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  return x >= kLinkHitArea.left && x <= kLinkHitArea.right && y >= kLinkHitArea.top &&
         y <= kLinkHitArea.bottom;
}

// Valid only after WM_NCCREATE has stored the view.
AboutView& viewOf(HWND window) {
  return *reinterpret_cast<AboutView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void paintAbout(HWND window, const AboutView& view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HGDIOBJ previousFont = SelectObject(dc, view.font);
  SetBkMode(dc, TRANSPARENT);
  RECT area = kTextArea;
  DrawTextA(dc, kAboutText, -1, &area, DT_LEFT | DT_TOP | DT_NOPREFIX);
  // Colour and underlined font are switched only after the text is drawn, so only the address
  // takes them.
  SetTextColor(dc, view.linkHot ? kLinkHotColour : kLinkColour);
  SelectObject(dc, view.linkFont);
  area = kTextArea;
  DrawTextA(dc, kProjectAddress, -1, &area, DT_RIGHT | DT_TOP | DT_NOPREFIX);
  SelectObject(dc, previousFont);
  EndPaint(window, &paint);
}

// Changes the link's colour and the cursor once, when the mouse crosses the link's edge.
void trackLink(HWND window, AboutView& view, bool inside) {
  // Moves that stay on one side of the edge return here, so there is no repaint per mouse move.
  if (inside == view.linkHot) return;
  view.linkHot = inside;
  // The class has no cursor, so Windows does not reset this one on each move.
  SetCursor(inside ? view.handCursor : LoadCursorA(nullptr, IDC_ARROW));
  // Erasing is needed because text is drawn transparently; without it the new colour would be
  // drawn over the old.
  InvalidateRect(window, &kLinkRepaintArea, TRUE);
}

LRESULT CALLBACK aboutProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // Falls through to DefWindowProcA, whose result lets creation continue.
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_PAINT:
      paintAbout(window, viewOf(window));
      return 0;
    case WM_MOUSEMOVE:
      trackLink(window, viewOf(window), insideLink(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      if (insideLink(lParam)) ShellExecuteA(window, "open", kProjectAddress, nullptr, nullptr, 0);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_ABOUT_EXIT) ExitProcess(0);
      return 0;
    case WM_DESTROY:
      ExitProcess(0);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool createAboutWindow(HINSTANCE instance, AboutView& view) {
  WNDCLASSA windowClass = {};
  windowClass.style = kMainClassStyle;
  windowClass.lpfnWndProc = aboutProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  windowClass.hCursor = nullptr;  // the procedure sets the cursor
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
  // RegisterClassA fails when this name is already registered in the process, so only one of the
  // two main windows can be set up.
  windowClass.lpszClassName = kMainWindowClass;
  if (!RegisterClassA(&windowClass)) return false;

  const POINT place = mainWindowPlacement();
  HWND window = CreateWindowExA(
      0, kMainWindowClass, kProgramTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
      place.x, place.y, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, instance, &view);
  if (!window) return false;
  HWND exitButton = CreateWindowExA(
      0, "BUTTON", "Exit", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 144, 60, 114, 22, window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_ABOUT_EXIT)), instance, nullptr);
  if (!exitButton) return false;
  setControlFont(exitButton, view.font);
  SetFocus(exitButton);
  return true;
}

}  // namespace qf::win32
