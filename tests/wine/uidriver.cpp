// uidriver: sees and drives the windows of another program, for the end-to-end tests under
// wine. It runs a list of steps given on its command line against one "current" window and
// prints what it sees, one line per fact, as `what key=value ...`. Strings are printed in
// double quotes with \r, \n, \", \\ and \xNN escapes.
//
// Steps:
//   launch                         run $QF_PROGRAM with the exact command line
//                                  $QF_COMMAND_LINE, wait, print `exit CODE`, exit with it
//   find CLASS TITLE MS            wait up to MS for a visible top-level window ("-" = any);
//                                  it becomes the current window; prints it
//   gone MS                        wait up to MS for the current window to disappear
//   controls                       every child control: class, text, id, rect, style
//   captions                       every child control's class, id and text as the system
//                                  keeps it, asking nothing of the program: for a program
//                                  that is busy (waiting on a download) and answers no message
//   items ID                       the items of list box ID
//   selection ID                   EM_GETSEL of edit control ID and the selected text
//   text ID                        the whole text of control ID
//   select ID INDEX                LB_SETCURSEL, then LBN_SELCHANGE to the parent
//   combo ID                       the items of combo box ID and its selection
//   choose ID INDEX                CB_SETCURSEL, then CBN_SELCHANGE to the parent, waiting
//                                  until the parent has handled it
//   check ID                       the check state of button ID and whether it is enabled
//   bar ID                         the range and position of progress bar ID
//   icon ID                        which standard icon static control ID shows (information,
//                                  error, warning, question or other) by its pixels, or none
//   key VK                         posts a key press (WM_KEYDOWN, WM_KEYUP) of virtual key VK
//                                  to the control that has the current window's focus
//   utf8                           from here on, texts are read as UTF-16 and printed as
//                                  UTF-8 (titles, control texts, items), for texts that the
//                                  ANSI code page cannot hold
//   click ID                       BM_CLICK on button ID
//   move X Y                       real mouse move to client point (X, Y)
//   press X Y                      real left click at client point (X, Y)
//   drag X0 Y0 X1 Y1               real left drag between points relative to the window rect
//   cursor                         the handle of the cursor shown now
//   colours L T R B                the distinct colours in a client rectangle, most used first
//   drawn L T R B {FORMAT RRGGBB FONT TEXT}...
//                                  compares a client rectangle with the same texts drawn
//                                  here (FORMAT left|right|path, FONT sans|sans-underline) on
//                                  the menu colour; prints the count of differing pixels.
//                                  A line feed in TEXT stands for CR LF
//   measure FONT TEXT              the size of TEXT in FONT (sans|sans-underline|console)
//   screenshot FILE                the window as a 24-bit BMP file
//   close                          the close box (WM_SYSCOMMAND SC_CLOSE)
//   maximize                       the maximize box (WM_SYSCOMMAND SC_MAXIMIZE)
//   place X Y                      moves the current window's top-left corner to (X, Y)
//   lock FILE MS                   opens FILE with no sharing, prints `locked`, holds it MS
//   sleep MS
// Exit code: 0 when every step worked, 2 on a failed step (with a message on stderr).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

HWND current = nullptr;
bool utf8 = false;  // the `utf8` step

// UTF-16 text as the output prints it: UTF-8 after the `utf8` step, else the ANSI code page.
std::string narrowed(const wchar_t* text, int length) {
  const UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
  const int size = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(size, '\0');
  WideCharToMultiByte(codePage, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "uidriver: %s\n", message.c_str());
  std::fflush(stdout);
  std::exit(2);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A line feed in a command-line argument stands for CR LF, as the programs draw and show text.
std::string unescaped(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

int number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (!end || *end) fail(std::string("not a number: ") + text);
  return static_cast<int>(value);
}

// The title of a top-level window, as the system keeps it: asks nothing of its program, so a
// program that is busy or starting cannot hold the driver up.
std::string titleOf(HWND window) {
  if (utf8) {
    wchar_t title[512] = L"";
    return narrowed(title, GetWindowTextW(window, title, 512));
  }
  char title[512] = "";
  GetWindowTextA(window, title, sizeof title);
  return title;
}

// The text of a control, asked of the control itself (edit controls keep their own text).
std::string windowText(HWND window) {
  DWORD_PTR length = 0;
  if (utf8) {
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
      return std::string();
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return narrowed(buffer.data(), static_cast<int>(copied));
  }
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return std::string();
  std::vector<char> buffer(length + 1);
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  return std::string(buffer.data(), copied);
}

std::string className(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND requireCurrent() {
  if (!current || !IsWindow(current)) fail("no current window");
  return current;
}

HWND control(int id) {
  HWND child = GetDlgItem(requireCurrent(), id);
  if (!child) fail("no control with id " + std::to_string(id));
  return child;
}

void printWindow(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  RECT client;
  GetClientRect(window, &client);
  HWND owner = GetWindow(window, GW_OWNER);
  std::printf(
      "window class=%s title=%s rect=%ld,%ld,%ld,%ld client=%ld,%ld style=0x%08lx "
      "exstyle=0x%08lx owner_class=%s owner_title=%s\n",
      quoted(className(window)).c_str(), quoted(titleOf(window)).c_str(), rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, client.right, client.bottom,
      static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)),
      quoted(owner ? className(owner) : "").c_str(), quoted(owner ? titleOf(owner) : "").c_str());
  const DWORD classStyle = GetClassLongA(window, GCL_STYLE);
  std::printf("class style=0x%08lx\n", static_cast<unsigned long>(classStyle));
}

struct FindRequest {
  const char* className;
  const char* title;
  HWND found;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM parameter) {
  auto* request = reinterpret_cast<FindRequest*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  if (std::strcmp(request->className, "-") != 0 && className(window) != request->className)
    return TRUE;
  if (std::strcmp(request->title, "-") != 0 && titleOf(window) != request->title) return TRUE;
  request->found = window;
  return FALSE;
}

void find(const char* classNameWanted, const char* title, int timeout) {
  const DWORD deadline = GetTickCount() + timeout;
  for (;;) {
    FindRequest request{classNameWanted, title, nullptr};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&request));
    if (request.found) {
      current = request.found;
      printWindow(current);
      return;
    }
    if (static_cast<int>(deadline - GetTickCount()) <= 0) break;
    Sleep(100);
  }
  fail(std::string("no window of class ") + classNameWanted + " titled " + title);
}

void gone(int timeout) {
  const DWORD deadline = GetTickCount() + timeout;
  while (current && IsWindow(current)) {
    if (static_cast<int>(deadline - GetTickCount()) <= 0) fail("window still there");
    Sleep(100);
  }
  std::printf("gone\n");
}

// Whether `child` has the keyboard focus of its own thread.
bool hasFocus(HWND child) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(child, nullptr), &info) &&
         info.hwndFocus == child;
}

BOOL CALLBACK printControl(HWND child, LPARAM parent) {
  if (GetParent(child) != reinterpret_cast<HWND>(parent)) return TRUE;
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, reinterpret_cast<HWND>(parent), reinterpret_cast<POINT*>(&rect), 2);
  std::printf(
      "control class=%s text=%s id=%d rect=%ld,%ld,%ld,%ld style=0x%08lx "
      "exstyle=0x%08lx focus=%d\n",
      quoted(className(child)).c_str(), quoted(windowText(child)).c_str(), GetDlgCtrlID(child),
      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
      static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongA(child, GWL_EXSTYLE)), hasFocus(child) ? 1 : 0);
  return TRUE;
}

void controls() {
  HWND window = requireCurrent();
  EnumChildWindows(window, printControl, reinterpret_cast<LPARAM>(window));
}

BOOL CALLBACK printCaption(HWND child, LPARAM parent) {
  if (GetParent(child) != reinterpret_cast<HWND>(parent)) return TRUE;
  // For a window of another process GetWindowTextW sends no WM_GETTEXT: it returns the text
  // the system keeps for the window, which a static control's text is.
  wchar_t text[512] = L"";
  const int length = GetWindowTextW(child, text, 512);
  std::printf("caption class=%s id=%d text=%s\n", quoted(className(child)).c_str(),
              GetDlgCtrlID(child), quoted(narrowed(text, length)).c_str());
  return TRUE;
}

void captions() {
  HWND window = requireCurrent();
  EnumChildWindows(window, printCaption, reinterpret_cast<LPARAM>(window));
}

// The items of a list box or of a combo box's list, one line each, then the count and the
// selection. Asked for in UTF-16: wine hands an ANSI request for another process's item over
// as UTF-16 bytes.
struct ListMessages {
  UINT count, textLength, text, selection;
  const char* kind;  // the summary line's name
};

void printItems(HWND list, const ListMessages& messages) {
  const LRESULT count = SendMessageW(list, messages.count, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    const LRESULT length = SendMessageW(list, messages.textLength, index, 0);
    std::vector<wchar_t> text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1);
    const LRESULT got =
        SendMessageW(list, messages.text, index, reinterpret_cast<LPARAM>(text.data()));
    std::printf("item index=%ld text=%s\n", static_cast<long>(index),
                quoted(narrowed(text.data(), static_cast<int>(std::max<LRESULT>(got, 0)))).c_str());
  }
  std::printf("%s count=%ld selected=%ld\n", messages.kind, static_cast<long>(count),
              static_cast<long>(SendMessageW(list, messages.selection, 0, 0)));
}

void items(int id) {
  printItems(control(id), {LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, LB_GETCURSEL, "items"});
}

void comboItems(int id) {
  printItems(control(id), {CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_GETCURSEL, "combo"});
}

void chooseItem(int id, int index) {
  HWND combo = control(id);
  SendMessageW(combo, CB_SETCURSEL, index, 0);
  // Sent, not posted: the step ends once the program has handled the change.
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(combo), SMTO_ABORTIFHUNG, 5000, &ignored))
    fail("the program did not take the selection change");
  std::printf("chosen index=%d\n", index);
}

void checkState(int id) {
  HWND button = control(id);
  std::printf("check state=%ld enabled=%d\n",
              static_cast<long>(SendMessageW(button, BM_GETCHECK, 0, 0)),
              IsWindowEnabled(button) ? 1 : 0);
}

void barState(int id) {
  HWND bar = control(id);
  // The range comes back one limit at a time: a PBRANGE would be memory of this process,
  // which the bar in the other one cannot fill.
  std::printf("bar low=%ld high=%ld position=%ld\n",
              static_cast<long>(SendMessageW(bar, PBM_GETRANGE, TRUE, 0)),
              static_cast<long>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)),
              static_cast<long>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
}

void pressKey(int virtualKey) {
  HWND window = requireCurrent();
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  HWND target = window;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus)
    target = info.hwndFocus;
  const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  PostMessageW(target, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
  PostMessageW(target, WM_KEYUP, virtualKey, 1 | (scan << 16) | (3u << 30));
  std::printf("key vk=%d\n", virtualKey);
}

void selection(int id) {
  HWND edit = control(id);
  const LRESULT packed = SendMessageA(edit, EM_GETSEL, 0, 0);
  const int start = LOWORD(packed);
  const int end = HIWORD(packed);
  const std::string text = windowText(edit);
  const std::string selected = start <= end && static_cast<std::size_t>(end) <= text.size()
                                   ? text.substr(start, end - start)
                                   : std::string();
  std::printf("selection start=%d end=%d text=%s first_visible_line=%ld line=%ld\n", start, end,
              quoted(selected).c_str(),
              static_cast<long>(SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0)),
              static_cast<long>(SendMessageA(edit, EM_LINEFROMCHAR, start, 0)));
}

void selectItem(int id, int index) {
  HWND list = control(id);
  SendMessageA(list, LB_SETCURSEL, index, 0);
  PostMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(list));
  std::printf("selected index=%d\n", index);
}

// Sends real mouse input at a screen point; `flags` adds button events to the move.
void mouseAt(POINT screen, DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = MulDiv(screen.x, 65536, GetSystemMetrics(SM_CXSCREEN)) + 1;
  input.mi.dy = MulDiv(screen.y, 65536, GetSystemMetrics(SM_CYSCREEN)) + 1;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
  SendInput(1, &input, sizeof input);
  Sleep(150);
}

POINT clientToScreen(int x, int y) {
  POINT point{x, y};
  ClientToScreen(requireCurrent(), &point);
  return point;
}

POINT windowToScreen(int x, int y) {
  RECT rect;
  GetWindowRect(requireCurrent(), &rect);
  return POINT{rect.left + x, rect.top + y};
}

void cursor() {
  CURSORINFO info = {};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  POINT point = info.ptScreenPos;
  ScreenToClient(requireCurrent(), &point);
  // Each program has its own handle of the standard arrow, so the handle is printed for
  // comparing with one seen where that program certainly shows the arrow.
  std::printf("cursor handle=%p at=%ld,%ld\n", static_cast<void*>(info.hCursor), point.x, point.y);
}

// A top-down 32-bit capture of a screen rectangle.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<DWORD> pixels;  // 0x00RRGGBB, row by row from the top
};

// A 32-bit top-down bitmap selected into a memory device context of its own, to draw into or
// copy the screen into; its pixels are readable after GdiFlush. Gone with the object.
class Canvas {
 public:
  Canvas(HDC screenDc, int width, int height) : dc(CreateCompatibleDC(screenDc)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    bitmap_ = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    previous_ = SelectObject(dc, bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() {
    SelectObject(dc, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc);
  }

  const DWORD* pixels() const {
    GdiFlush();
    return static_cast<const DWORD*>(bits_);
  }

  const HDC dc;

 private:
  void* bits_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

Capture captureScreen(RECT screen) {
  Capture capture;
  capture.width = screen.right - screen.left;
  capture.height = screen.bottom - screen.top;
  if (capture.width <= 0 || capture.height <= 0) fail("empty capture rectangle");
  HDC screenDc = GetDC(nullptr);
  {
    Canvas canvas(screenDc, capture.width, capture.height);
    BitBlt(canvas.dc, 0, 0, capture.width, capture.height, screenDc, screen.left, screen.top,
           SRCCOPY);
    const DWORD* words = canvas.pixels();
    capture.pixels.assign(words, words + capture.width * capture.height);
  }
  for (DWORD& pixel : capture.pixels) pixel &= 0xFFFFFF;
  ReleaseDC(nullptr, screenDc);
  return capture;
}

RECT clientRectOnScreen(int left, int top, int right, int bottom) {
  const POINT topLeft = clientToScreen(left, top);
  const POINT bottomRight = clientToScreen(right, bottom);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void colours(int left, int top, int right, int bottom) {
  const Capture capture = captureScreen(clientRectOnScreen(left, top, right, bottom));
  std::map<DWORD, int> counts;
  for (DWORD pixel : capture.pixels) ++counts[pixel];
  std::vector<std::pair<int, DWORD>> sorted;
  for (const auto& [colour, count] : counts) sorted.emplace_back(count, colour);
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& [count, colour] : sorted)
    std::printf("colour rgb=%06lx count=%d\n", static_cast<unsigned long>(colour), count);
}

// Which standard icon a static control shows, by its pixels: each standard icon is drawn here
// on the dialog colour and compared with the control on the screen. (The icon handle does not
// tell: every program loads its own copy of a system icon.)
void iconShown(int id) {
  HWND icon = control(id);
  // A message box without an icon keeps its icon control, empty.
  if (!SendMessageW(icon, STM_GETICON, 0, 0)) {
    std::printf("icon shows=none\n");
    return;
  }
  RECT client;
  GetClientRect(icon, &client);
  POINT topLeft{0, 0};
  ClientToScreen(icon, &topLeft);
  const Capture actual = captureScreen(
      RECT{topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom});
  const struct {
    LPCSTR resource;
    const char* name;
  } standard[] = {{IDI_INFORMATION, "information"},
                  {IDI_ERROR, "error"},
                  {IDI_WARNING, "warning"},
                  {IDI_QUESTION, "question"}};
  const char* name = "other";
  int fewest = -1;
  HDC screenDc = GetDC(nullptr);
  for (const auto& candidate : standard) {
    Canvas canvas(screenDc, actual.width, actual.height);
    RECT all = {0, 0, actual.width, actual.height};
    FillRect(canvas.dc, &all, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(canvas.dc, 0, 0, LoadIconA(nullptr, candidate.resource), 0, 0, 0, nullptr,
               DI_NORMAL | DI_DEFAULTSIZE);
    const DWORD* drawn = canvas.pixels();
    int differing = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
      if ((drawn[i] & 0xFFFFFF) != actual.pixels[i]) ++differing;
    }
    if (differing == 0) name = candidate.name;
    if (fewest < 0 || differing < fewest) fewest = differing;
  }
  ReleaseDC(nullptr, screenDc);
  std::printf("icon shows=%s fewest_differing=%d\n", name, fewest);
}

HFONT fontNamed(const char* name);
void writeBmp(const char* path, const Capture& capture);

// Draws the texts of argv[first...] in groups of FORMAT COLOUR FONT TEXT the way the program
// under test does, and counts the pixels where the screen differs.
int drawn(int left, int top, int right, int bottom, int argc, char** argv, int first) {
  const RECT screen = clientRectOnScreen(left, top, right, bottom);
  const Capture actual = captureScreen(screen);

  HDC screenDc = GetDC(nullptr);
  Canvas canvas(screenDc, actual.width, actual.height);
  HDC memoryDc = canvas.dc;
  RECT all = {0, 0, actual.width, actual.height};
  HBRUSH background = GetSysColorBrush(COLOR_MENU);
  FillRect(memoryDc, &all, background);
  SetBkMode(memoryDc, TRANSPARENT);

  int step = first;
  for (; step + 3 < argc; step += 4) {
    const std::string format = argv[step];
    UINT flags = DT_NOPREFIX | DT_TOP;
    if (format == "left") {
      flags |= DT_LEFT;
    } else if (format == "right") {
      flags |= DT_RIGHT;
    } else if (format == "path") {
      flags |= DT_SINGLELINE | DT_PATH_ELLIPSIS;
    } else {
      break;
    }
    const unsigned long rgb = std::strtoul(argv[step + 1], nullptr, 16);
    HFONT font = fontNamed(argv[step + 2]);
    HGDIOBJ previousFont = SelectObject(memoryDc, font);
    SetTextColor(memoryDc, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    RECT area = all;
    const std::string text = unescaped(argv[step + 3]);
    DrawTextA(memoryDc, text.c_str(), -1, &area, flags);
    SelectObject(memoryDc, previousFont);
    DeleteObject(font);
  }
  const DWORD* expected = canvas.pixels();
  int differing = 0;
  int textPixels = 0;
  const DWORD backgroundColour = GetSysColor(COLOR_MENU);
  const DWORD backgroundRgb = ((backgroundColour & 0xFF) << 16) | (backgroundColour & 0xFF00) |
                              ((backgroundColour >> 16) & 0xFF);
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    const DWORD want = expected[i] & 0xFFFFFF;
    if (want != backgroundRgb) ++textPixels;
    if (want != actual.pixels[i]) ++differing;
  }
  std::printf("drawn differing=%d text_pixels=%d\n", differing, textPixels);
  if (const char* prefix = std::getenv("UIDRIVER_DRAWN_FILES")) {
    Capture wanted;
    wanted.width = actual.width;
    wanted.height = actual.height;
    wanted.pixels.assign(expected, expected + actual.pixels.size());
    for (DWORD& pixel : wanted.pixels) pixel &= 0xFFFFFF;
    writeBmp((std::string(prefix) + "-expected.bmp").c_str(), wanted);
    writeBmp((std::string(prefix) + "-actual.bmp").c_str(), actual);
  }
  ReleaseDC(nullptr, screenDc);
  return step;
}

HFONT fontNamed(const char* name) {
  const bool console = std::strcmp(name, "console") == 0;
  const bool underlined = std::strcmp(name, "sans-underline") == 0;
  return CreateFontA(console ? 11 : 13, 0, 0, 0, FW_NORMAL, FALSE, underlined, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, console ? "Lucida console" : "MS Sans Serif");
}

void measure(const char* fontName, const char* text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = fontNamed(fontName);
  HGDIOBJ previous = SelectObject(dc, font);
  const std::string shown = unescaped(text);
  SIZE size = {};
  GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  std::printf("measure width=%ld height=%ld\n", size.cx, size.cy);
  SelectObject(dc, previous);
  DeleteObject(font);
  DeleteDC(dc);
}

void writeBmp(const char* path, const Capture& capture) {
  const int rowBytes = (capture.width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = capture.width;
  header.biHeight = capture.height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = rowBytes * capture.height;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  std::FILE* out = std::fopen(path, "wb");
  if (!out) fail(std::string("cannot write ") + path);
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&header, sizeof header, 1, out);
  std::vector<unsigned char> row(rowBytes, 0);
  for (int y = capture.height - 1; y >= 0; --y) {
    for (int x = 0; x < capture.width; ++x) {
      const DWORD pixel = capture.pixels[y * capture.width + x];
      row[x * 3] = pixel & 0xFF;
      row[x * 3 + 1] = (pixel >> 8) & 0xFF;
      row[x * 3 + 2] = (pixel >> 16) & 0xFF;
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  std::fclose(out);
}

void screenshot(const char* path) {
  RECT rect;
  GetWindowRect(requireCurrent(), &rect);
  writeBmp(path, captureScreen(rect));
  std::printf("screenshot file=%s\n", quoted(path).c_str());
}

int launch() {
  const char* program = std::getenv("QF_PROGRAM");
  const char* commandLine = std::getenv("QF_COMMAND_LINE");
  if (!program || !commandLine) fail("launch needs QF_PROGRAM and QF_COMMAND_LINE");
  std::vector<char> line(commandLine, commandLine + std::strlen(commandLine) + 1);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    fail("cannot start " + std::string(program) + ", error " + std::to_string(GetLastError()));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit code=%lu\n", static_cast<unsigned long>(code));
  std::fflush(stdout);
  return static_cast<int>(code);
}

void need(int argc, int step, int count, const char* name) {
  if (step + count >= argc) fail(std::string(name) + " needs " + std::to_string(count) + " values");
}

}  // namespace

int main(int argc, char** argv) {
  for (int step = 1; step < argc; ++step) {
    const std::string name = argv[step];
    if (name == "launch") {
      return launch();
    } else if (name == "find") {
      need(argc, step, 3, "find");
      find(argv[step + 1], argv[step + 2], number(argv[step + 3]));
      step += 3;
    } else if (name == "gone") {
      need(argc, step, 1, "gone");
      gone(number(argv[++step]));
    } else if (name == "controls") {
      controls();
    } else if (name == "captions") {
      captions();
    } else if (name == "items") {
      need(argc, step, 1, "items");
      items(number(argv[++step]));
    } else if (name == "selection") {
      need(argc, step, 1, "selection");
      selection(number(argv[++step]));
    } else if (name == "text") {
      need(argc, step, 1, "text");
      std::printf("text value=%s\n", quoted(windowText(control(number(argv[++step])))).c_str());
    } else if (name == "select") {
      need(argc, step, 2, "select");
      selectItem(number(argv[step + 1]), number(argv[step + 2]));
      step += 2;
    } else if (name == "combo") {
      need(argc, step, 1, "combo");
      comboItems(number(argv[++step]));
    } else if (name == "choose") {
      need(argc, step, 2, "choose");
      chooseItem(number(argv[step + 1]), number(argv[step + 2]));
      step += 2;
    } else if (name == "check") {
      need(argc, step, 1, "check");
      checkState(number(argv[++step]));
    } else if (name == "bar") {
      need(argc, step, 1, "bar");
      barState(number(argv[++step]));
    } else if (name == "icon") {
      need(argc, step, 1, "icon");
      iconShown(number(argv[++step]));
    } else if (name == "key") {
      need(argc, step, 1, "key");
      pressKey(number(argv[++step]));
    } else if (name == "utf8") {
      utf8 = true;
    } else if (name == "click") {
      need(argc, step, 1, "click");
      PostMessageA(control(number(argv[++step])), BM_CLICK, 0, 0);
      std::printf("clicked\n");
    } else if (name == "move") {
      need(argc, step, 2, "move");
      mouseAt(clientToScreen(number(argv[step + 1]), number(argv[step + 2])), 0);
      step += 2;
    } else if (name == "press") {
      need(argc, step, 2, "press");
      const POINT point = clientToScreen(number(argv[step + 1]), number(argv[step + 2]));
      mouseAt(point, 0);
      mouseAt(point, MOUSEEVENTF_LEFTDOWN);
      mouseAt(point, MOUSEEVENTF_LEFTUP);
      step += 2;
    } else if (name == "drag") {
      need(argc, step, 4, "drag");
      const POINT from = windowToScreen(number(argv[step + 1]), number(argv[step + 2]));
      const POINT to = windowToScreen(number(argv[step + 3]), number(argv[step + 4]));
      mouseAt(from, 0);
      mouseAt(from, MOUSEEVENTF_LEFTDOWN);
      for (int i = 1; i <= 8; ++i)
        mouseAt(POINT{from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8}, 0);
      mouseAt(to, MOUSEEVENTF_LEFTUP);
      step += 4;
    } else if (name == "cursor") {
      cursor();
    } else if (name == "colours") {
      need(argc, step, 4, "colours");
      colours(number(argv[step + 1]), number(argv[step + 2]), number(argv[step + 3]),
              number(argv[step + 4]));
      step += 4;
    } else if (name == "drawn") {
      need(argc, step, 4, "drawn");
      step = drawn(number(argv[step + 1]), number(argv[step + 2]), number(argv[step + 3]),
                   number(argv[step + 4]), argc, argv, step + 5) -
             1;
    } else if (name == "measure") {
      need(argc, step, 2, "measure");
      measure(argv[step + 1], argv[step + 2]);
      step += 2;
    } else if (name == "screenshot") {
      need(argc, step, 1, "screenshot");
      screenshot(argv[++step]);
    } else if (name == "close") {
      PostMessageA(requireCurrent(), WM_SYSCOMMAND, SC_CLOSE, 0);
      std::printf("closed\n");
    } else if (name == "maximize") {
      PostMessageA(requireCurrent(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      std::printf("maximized\n");
    } else if (name == "place") {
      need(argc, step, 2, "place");
      SetWindowPos(requireCurrent(), nullptr, number(argv[step + 1]), number(argv[step + 2]), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Sleep(300);
      std::printf("placed\n");
      step += 2;
    } else if (name == "lock") {
      need(argc, step, 2, "lock");
      HANDLE file = CreateFileA(argv[step + 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) fail(std::string("cannot lock ") + argv[step + 1]);
      std::printf("locked\n");
      std::fflush(stdout);
      Sleep(number(argv[step + 2]));
      CloseHandle(file);
      step += 2;
    } else if (name == "sleep") {
      need(argc, step, 1, "sleep");
      Sleep(number(argv[++step]));
    } else {
      fail("unknown step " + name);
    }
    std::fflush(stdout);
  }
  return 0;
}
