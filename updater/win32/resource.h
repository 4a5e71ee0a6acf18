// Resource and control identifiers of QFupdate.exe, shared by qfupdate.rc and the code.
// Plain #defines only: windres reads this file too. The options dialog's numbers are also the
// core's (updater/options_dialog.h); options_window.cpp checks that the two agree.
#pragma once

#define IDI_PROGRAM 102  // the program's icon, on the progress window's class

// The options dialog and its controls.
#define IDD_OPTIONS 102
#define IDC_OPTIONS_TESH 1001
#define IDC_OPTIONS_BRANCH 1002
#define IDC_OPTIONS_LANGUAGE 1003
#define IDC_OPTIONS_BRANCH_LABEL 1005
#define IDC_OPTIONS_LANGUAGE_LABEL 1006

// The progress window's bar.
#define IDC_PROGRESS_BAR 103
