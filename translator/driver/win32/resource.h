// Resource and control identifiers of Quillforge.exe, shared by quillforge.rc and the code.
// Plain #defines only: windres reads this file too.
#pragma once

#define IDI_PROGRAM 32      // the program's icon, on every window class
#define IDR_LINK_CURSOR 64  // the about window's link cursor

// Controls of the about window.
#define IDC_ABOUT_EXIT 100

// Controls of the progress window.
#define IDC_PROGRESS_BAR 200

// Controls of the error report window.
#define IDC_ERROR_TEXT 300
#define IDC_ERROR_MESSAGES 301
#define IDC_ERROR_EXIT 302

// The version block takes QF_VERSION_NUMBERS and QF_VERSION_TEXT from here.
#include "program_version.h"
