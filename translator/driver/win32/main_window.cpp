/*
 * Computes the main window's top-left corner from the screen size.
 */
#include "main_window.h"

namespace qf::win32 {

POINT mainWindowPlacement() {
  return POINT{GetSystemMetrics(SM_CXSCREEN) / 2 - 201, GetSystemMetrics(SM_CYSCREEN) / 2 - 75};
}

}  // namespace qf::win32
