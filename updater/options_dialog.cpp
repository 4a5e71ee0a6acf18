/*
 * Model of the options dialog. open reads update.ini beside the program and turns it into list
 * indexes. labels loads the texts in the language Texts currently has, and selectLanguage switches
 * that language for the whole Texts object. save rewrites the file. A branch or updtesh value
 * other than the exact lower-case spellings falls back to entry 0 or unchecked. A language value
 * other than "ru" or "en" falls back to the user's language.
 */
#include "updater/options_dialog.h"

#include "updater/command_line.h"

namespace qfu {

OptionsDialog::OptionsDialog(FileSystem& files, Texts& texts, const std::wstring& ownPath,
                             LanguageId userDefaultLanguage)
    : files_(files),
      texts_(texts),
      settingsPath_(folderOf(ownPath) + kSettingsFileName),
      userDefaultLanguage_(userDefaultLanguage) {}

OptionsChoices OptionsDialog::open() {
  const Settings settings = ReadSettings(files_, settingsPath_);
  // A missing key yields an empty string, which matches none of the values compared below.
  const auto value = [&settings](const wchar_t* key) {
    const auto found = settings.find(key);
    return found == settings.end() ? std::wstring() : found->second;
  };
  OptionsChoices choices;
  choices.branch = value(kKeyBranch) == L"development" ? 1 : 0;
  const std::wstring lang = value(kKeyLanguage);
  if (lang == L"ru") {
    choices.language = 1;
  } else if (lang == L"en") {
    choices.language = 0;
  } else {
    // The list's first choice follows the user's language; the texts already follow the
    // system's (chosen at start), so the two can differ until the user picks an entry.
    choices.language =
        (userDefaultLanguage_ & kPrimaryLanguageMask) == kPrimaryLanguageRussian ? 1 : 0;
  }
  choices.updateTesh = value(kKeyUpdateTesh) == L"1";
  return choices;
}

OptionsLabels OptionsDialog::labels() const {
  return OptionsLabels{texts_.load(kTextOptionsTitle),
                       texts_.load(kTextBranchLabel),
                       texts_.load(kTextManualLanguageLabel),
                       texts_.load(kTextUpdateTesh),
                       texts_.load(kTextSave),
                       texts_.load(kTextCancel),
                       texts_.load(kTextStable),
                       texts_.load(kTextDevelopment)};
}

void OptionsDialog::selectLanguage(int entry) {
  texts_.setLanguage(entry == 0 ? Language::kEnglish : Language::kRussian);
}

int OptionsDialog::save(const OptionsChoices& choices) {
  // The settings are built afresh rather than from what open read, so every other key in
  // update.ini is dropped on Save.
  const Settings settings = {
      {kKeyBranch, choices.branch == 0 ? L"stable" : L"development"},
      {kKeyLanguage, choices.language == 0 ? L"en" : L"ru"},
      {kKeyUpdateTesh, choices.updateTesh ? L"1" : L"0"},
  };
  WriteSettings(files_, settings, settingsPath_);  // a failed write still ends with Save
  return kOptionsSaved;
}

}  // namespace qfu
