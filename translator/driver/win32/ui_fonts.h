// The fonts of the translator's windows. Every text and button uses the sans serif face; the
// error report's text view uses the console face so that columns line up.
#pragma once

#include <windows.h>

namespace qf::win32 {

inline constexpr const char kSansSerifFace[] = "MS Sans Serif";
inline constexpr int kSansSerifHeight = 13;
inline constexpr const char kConsoleFace[] = "Lucida console";
inline constexpr int kConsoleHeight = 11;

// A normal-weight font of the given face and cell height, optionally underlined.
HFONT createUiFont(const char* face, int height, bool underlined);

// Gives a control its font and has it redrawn.
void setControlFont(HWND control, HFONT font);

}  // namespace qf::win32
