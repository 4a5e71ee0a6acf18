/*
 * Creates the program's UI fonts by face and height, optionally underlined, and gives a control a
 * font with an immediate redraw.
 */
#include "ui_fonts.h"

namespace qf::win32 {

HFONT createUiFont(const char* face, int height, bool underlined) {
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, underlined ? TRUE : FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face);
}

void setControlFont(HWND control, HFONT font) {
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace qf::win32
