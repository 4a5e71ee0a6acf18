// The options dialog ("/options"): dialog 102 driven by the core's model of it.
#pragma once

#include <windows.h>

#include "updater/options_dialog.h"

namespace qfu::win32 {

// Runs the dialog modally without owner. kOptionsSaved after Save, kOptionsCancelled after
// Cancel, Escape or the close box, and also when the dialog cannot be shown (nothing saved).
int runOptionsWindow(HINSTANCE instance, OptionsDialog& model);

}  // namespace qfu::win32
