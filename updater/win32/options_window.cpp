#include "options_window.h"

#include <string>

#include "resource.h"
#include "updater/texts.h"
#include "user32_dll.h"

namespace qfu::win32 {

static_assert(IDD_OPTIONS == kDialogOptions && IDOK == kControlSave && IDCANCEL == kControlCancel &&
                  IDC_OPTIONS_TESH == kControlTesh && IDC_OPTIONS_BRANCH == kControlBranch &&
                  IDC_OPTIONS_LANGUAGE == kControlLanguage &&
                  IDC_OPTIONS_BRANCH_LABEL == kControlBranchLabel &&
                  IDC_OPTIONS_LANGUAGE_LABEL == kControlLanguageLabel,
              "resource.h and updater/options_dialog.h number the dialog differently");

namespace {

// The functions below run only while the dialog is there, which runOptionsWindow shows only
// with user32 bound.
const User32Functions& user32() { return *user32Dll(); }

// The model WM_INITDIALOG stored; null before that.
OptionsDialog* modelOf(HWND dialog) {
  return reinterpret_cast<OptionsDialog*>(user32().GetWindowLongPtrW(dialog, DWLP_USER));
}

void addItem(HWND dialog, int list, const wchar_t* text) {
  user32().SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

int selectionOf(HWND dialog, int list) {
  return static_cast<int>(user32().SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0));
}

void select(HWND dialog, int list, int entry) {
  user32().SendDlgItemMessageW(dialog, list, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
}

// Every text of the dialog in the model's current language. The branch list is filled anew,
// keeping the entry that was selected.
void showLabels(HWND dialog, const OptionsLabels& labels) {
  user32().SetWindowTextW(dialog, labels.title.c_str());
  user32().SetDlgItemTextW(dialog, kControlBranchLabel, labels.branchLabel.c_str());
  user32().SetDlgItemTextW(dialog, kControlLanguageLabel, labels.languageLabel.c_str());
  user32().SetDlgItemTextW(dialog, kControlTesh, labels.teshBox.c_str());
  user32().SetDlgItemTextW(dialog, kControlSave, labels.save.c_str());
  user32().SetDlgItemTextW(dialog, kControlCancel, labels.cancel.c_str());
  const int branch = selectionOf(dialog, kControlBranch);
  user32().SendDlgItemMessageW(dialog, kControlBranch, CB_RESETCONTENT, 0, 0);
  addItem(dialog, kControlBranch, labels.stable.c_str());
  addItem(dialog, kControlBranch, labels.development.c_str());
  select(dialog, kControlBranch, branch);
}

void initialize(HWND dialog, OptionsDialog& model) {
  const OptionsChoices choices = model.open();
  addItem(dialog, kControlLanguage, kLanguageListEnglish);
  addItem(dialog, kControlLanguage, kLanguageListRussian);
  showLabels(dialog, model.labels());
  select(dialog, kControlBranch, choices.branch);
  select(dialog, kControlLanguage, choices.language);
  user32().CheckDlgButton(dialog, kControlTesh, choices.updateTesh ? BST_CHECKED : BST_UNCHECKED);
}

OptionsChoices choicesShown(HWND dialog) {
  OptionsChoices choices;
  // Both lists always have a selection: the dialog sets one when it opens.
  choices.branch = selectionOf(dialog, kControlBranch);
  choices.language = selectionOf(dialog, kControlLanguage);
  choices.updateTesh = user32().IsDlgButtonChecked(dialog, kControlTesh) == BST_CHECKED;
  return choices;
}

INT_PTR CALLBACK optionsProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      user32().SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      initialize(dialog, *modelOf(dialog));
      return TRUE;  // the system gives the focus to the first control that takes it
    case WM_COMMAND: {
      OptionsDialog* model = modelOf(dialog);
      if (!model) return TRUE;  // a control's notice while the dialog is being made
      switch (LOWORD(wParam)) {
        case kControlLanguage:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            model->selectLanguage(selectionOf(dialog, kControlLanguage));
            showLabels(dialog, model->labels());
          }
          break;
        case kControlSave:
          user32().EndDialog(dialog, model->save(choicesShown(dialog)));
          break;
        case kControlCancel:  // also Escape and the close box
          user32().EndDialog(dialog, kOptionsCancelled);
          break;
      }
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

int runOptionsWindow(HINSTANCE instance, OptionsDialog& model) {
  const User32Functions* bound = user32Dll();
  if (!bound) return kOptionsCancelled;
  const INT_PTR result = bound->DialogBoxParamW(instance, MAKEINTRESOURCEW(kDialogOptions), nullptr,
                                                optionsProcedure, reinterpret_cast<LPARAM>(&model));
  return result == kOptionsSaved ? kOptionsSaved : kOptionsCancelled;
}

}  // namespace qfu::win32
