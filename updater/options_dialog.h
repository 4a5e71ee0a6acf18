// What the options dialog ("/options") shows and saves, apart from its window: the Windows
// dialog procedure asks this model for its texts and selections and hands it the user's
// choices, so the rules are tested natively.
#pragma once

#include <string>

#include "updater/platform.h"
#include "updater/settings.h"
#include "updater/texts.h"

namespace qfu {

// Dialog 102 and its controls.
inline constexpr int kDialogOptions = 102;
inline constexpr int kControlSave = 1;         // IDOK
inline constexpr int kControlCancel = 2;       // IDCANCEL
inline constexpr int kControlTesh = 1001;      // disabled automatic check box
inline constexpr int kControlBranch = 1002;    // drop-down list: Stable, Development
inline constexpr int kControlLanguage = 1003;  // drop-down list: English, Русский
inline constexpr int kControlBranchLabel = 1005;
inline constexpr int kControlLanguageLabel = 1006;

inline constexpr int kOptionsSaved = 1;
inline constexpr int kOptionsCancelled = 2;

// The dialog's texts in the current language.
struct OptionsLabels {
  std::wstring title;
  std::wstring branchLabel;
  std::wstring languageLabel;
  std::wstring teshBox;
  std::wstring save;
  std::wstring cancel;
  std::wstring stable;       // branch list entry 0
  std::wstring development;  // branch list entry 1
};

// The dialog's selections: list entries by index.
struct OptionsChoices {
  int branch = 0;    // 0 stable, 1 development
  int language = 0;  // 0 English, 1 Russian
  bool updateTesh = false;
};

class OptionsDialog {
 public:
  // `ownPath` is the first command-line token; the settings file is its folder's update.ini
  // (just "update.ini" when it has no backslash).
  OptionsDialog(FileSystem& files, Texts& texts, const std::wstring& ownPath,
                LanguageId userDefaultLanguage);

  // Reads the settings file and returns the selections to show first.
  OptionsChoices open();
  OptionsLabels labels() const;
  // The user picked language list entry `entry`: every text from now on is in that language.
  void selectLanguage(int entry);
  // Writes exactly the three keys for `choices` and returns kOptionsSaved (also when the file
  // cannot be written).
  int save(const OptionsChoices& choices);

  const std::wstring& settingsPath() const { return settingsPath_; }

 private:
  FileSystem& files_;
  Texts& texts_;
  std::wstring settingsPath_;
  LanguageId userDefaultLanguage_;
};

}  // namespace qfu
