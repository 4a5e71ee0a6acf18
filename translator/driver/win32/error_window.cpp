#include "error_window.h"

#include "driver/readable_text.h"
#include "main_window.h"
#include "resource.h"
#include "ui_fonts.h"

namespace qf::win32 {
namespace {

constexpr int kErrorWindowWidth = 1024;  // also the least width a drag may leave
constexpr int kErrorWindowHeight = 768;  // also the least height
constexpr const char kStoppedText[] = "Compiling is stopped";
constexpr RECT kStoppedArea = {16, 8, 370, 32};

// The window's state. It lives on the worker thread's stack, which never unwinds.
struct ErrorView {
  HFONT font = nullptr;      // MS Sans Serif 13
  HFONT textFont = nullptr;  // Lucida console 11
  HWND text = nullptr;       // edit control with the shown text
  HWND messages = nullptr;   // list box with one line per entry of the record
  HWND exitButton = nullptr;
  ErrorRecord record;
  Position displayStart = 0;
};

HWND createChild(HWND parent, DWORD exStyle, const char* className, const char* text, DWORD style,
                 RECT place, int id) {
  return CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, place.left,
                         place.top, place.right, place.bottom, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleA(nullptr), nullptr);
}

// Selects entry `index` of the record in the text view, as offsets from the display start,
// and scrolls it into view. A span outside the shown text selects nothing visible.
void selectSpan(const ErrorView& view, int index) {
  if (index < 0 || index >= view.record.entryCount()) return;
  const ErrorEntry& entry = view.record.entries[index];
  const auto start = static_cast<WPARAM>(entry.start - view.displayStart);
  const auto end = static_cast<LPARAM>(entry.end - view.displayStart);
  SendMessageA(view.text, EM_SETSEL, start, end);
  SendMessageA(view.text, EM_SCROLLCARET, 0, 0);
}

// Lays the controls out for a client area of width x height.
void layOut(const ErrorView& view, int width, int height) {
  if (!view.text) return;  // the first WM_SIZE comes before the controls exist
  MoveWindow(view.text, 16, 32, width - 32, height - 215, TRUE);
  MoveWindow(view.messages, 16, height - 167, 640, 144, TRUE);
  MoveWindow(view.exitButton, width - 130, height - 45, 114, 22, TRUE);
}

// Keeps a dragged window at least kErrorWindowWidth x kErrorWindowHeight by moving the edge
// being dragged.
void keepLeastSize(WPARAM edge, RECT& dragged) {
  if (dragged.right - dragged.left <= kErrorWindowWidth) {
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
      dragged.left = dragged.right - kErrorWindowWidth;
    else
      dragged.right = dragged.left + kErrorWindowWidth;
  }
  if (dragged.bottom - dragged.top <= kErrorWindowHeight) {
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
      dragged.top = dragged.bottom - kErrorWindowHeight;
    else
      dragged.bottom = dragged.top + kErrorWindowHeight;
  }
}

void paintStopped(HWND window, const ErrorView& view) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HGDIOBJ previousFont = SelectObject(dc, view.font);
  SetBkMode(dc, TRANSPARENT);
  RECT area = kStoppedArea;
  DrawTextA(dc, kStoppedText, -1, &area, DT_LEFT | DT_TOP | DT_NOPREFIX);
  SelectObject(dc, previousFont);
  EndPaint(window, &paint);
}

LRESULT CALLBACK errorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<ErrorView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) layOut(*view, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SIZING:
      keepLeastSize(wParam, *reinterpret_cast<RECT*>(lParam));
      return TRUE;
    case WM_PAINT:
      paintStopped(window, *view);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_ERROR_EXIT:
          if (HIWORD(wParam) == BN_CLICKED) ExitProcess(1);
          break;
        case IDC_ERROR_MESSAGES:
          if (HIWORD(wParam) == LBN_SELCHANGE)
            selectSpan(*view, static_cast<int>(SendMessageA(view->messages, LB_GETCURSEL, 0, 0)));
          break;
      }
      return 0;
    case WM_DESTROY:
      ExitProcess(1);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool registerErrorClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = errorProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
  windowClass.lpszClassName = kErrorWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

// Creates the window and its controls. Places are {x, y, width, height}.
bool createErrorWindow(HINSTANCE instance, ErrorView& view) {
  HWND window = CreateWindowExA(
      0, kErrorWindowClass, kErrorWindowTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
      GetSystemMetrics(SM_CXSCREEN) / 2 - 512, GetSystemMetrics(SM_CYSCREEN) / 2 - 384,
      kErrorWindowWidth, kErrorWindowHeight, nullptr, nullptr, instance, &view);
  if (!window) return false;
  // Created into locals first: layOut runs on WM_SIZE once view.text is set.
  HWND text = createChild(window, WS_EX_CLIENTEDGE, "EDIT", "",
                          ES_MULTILINE | ES_READONLY | ES_NOHIDESEL | WS_VSCROLL | WS_HSCROLL,
                          RECT{16, 32, 981, 528}, IDC_ERROR_TEXT);
  HWND messages = createChild(window, WS_EX_CLIENTEDGE, "LISTBOX", "",
                              WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                              RECT{16, 576, 640, 144}, IDC_ERROR_MESSAGES);
  HWND exitButton = createChild(window, 0, "BUTTON", "Exit", BS_PUSHBUTTON, RECT{883, 698, 114, 22},
                                IDC_ERROR_EXIT);
  if (!text || !messages || !exitButton) return false;
  view.messages = messages;
  view.exitButton = exitButton;
  view.text = text;
  setControlFont(text, view.textFont);
  setControlFont(messages, view.font);
  setControlFont(exitButton, view.font);
  return true;
}

[[noreturn]] void pumpForever() {
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  ExitProcess(1);
}

}  // namespace

void runErrorReport(HWND progressWindow, const ErrorRecord& record, WorkingBuffer& buffer) {
  // Returns once the main thread has destroyed the progress window.
  SendMessageA(progressWindow, kMessageErrorTakesOver, 0, 0);
  MessageBeep(0xFFFFFFFF);

  const HINSTANCE instance = GetModuleHandleA(nullptr);
  ErrorView view;
  view.record = record;
  view.displayStart = record.displayStart;
  view.font = createUiFont(kSansSerifFace, kSansSerifHeight, false);
  view.textFont = createUiFont(kConsoleFace, kConsoleHeight, false);
  if (!registerErrorClass(instance) || !createErrorWindow(instance, view)) ExitProcess(1);

  std::uint8_t* shown = buffer.at(record.displayStart);
  renderReadable(shown);
  // The shown text may be far longer than an edit control takes by default.
  SendMessageA(view.text, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextA(view.text, reinterpret_cast<const char*>(shown));
  selectSpan(view, 0);
  for (int index = 0; index < record.entryCount(); ++index)
    SendMessageA(view.messages, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(record.entries[index].message));
  pumpForever();
}

}  // namespace qf::win32
