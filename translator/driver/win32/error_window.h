// The error report window. When a pass meets a critical script error the worker thread hands
// over to it: the progress window goes, and this window shows the working text as far as it
// was produced, with the offending span selected and the messages listed below. The thread
// never comes back; closing the window ends the process with exit code 1.
#pragma once

#include <windows.h>

#include "core/error_record.h"
#include "text/working_buffer.h"

namespace qf::win32 {

inline constexpr const char kErrorWindowClass[] = "Quillforge: syntax error";
inline constexpr const char kErrorWindowTitle[] = "Quillforge: syntax error";

// Runs on the worker thread. Rewrites the shown text of `buffer` in place (the readable
// rendering) and pumps the window's messages until the process ends.
[[noreturn]] void runErrorReport(HWND progressWindow, const ErrorRecord& record,
                                 WorkingBuffer& buffer);

}  // namespace qf::win32
