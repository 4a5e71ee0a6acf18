/*
 * Tests drive OptionsDialog against a fake file system and the built-in string table. They cover
 * opening with stored or absent settings, where the settings path comes from, relabelling through
 * the language list, and what Save writes. Every case builds its own FakeFileSystem, Texts and
 * dialog, so no state carries over between cases.
 */
#include "updater/options_dialog.h"

#include <gtest/gtest.h>

#include "updater/test_support.h"

namespace qfu {
namespace {

const std::wstring kOwnPath = L"C:\\Krell\\QFupdate.exe";
const std::wstring kSettingsPath = L"C:\\Krell\\update.ini";

TEST(OptionsDialog, OpensWithTheStoredChoices) {
  // Without a file only the user's language matters: 0x0409 gives English and 0x0419 gives
  // Russian. In the last case the capitalised values and "yes" match nothing exactly, so every
  // choice falls back, with English coming from user 0x0409.
  struct Case {
    const char* file;  // nullptr: no file
    LanguageId user;
    OptionsChoices expected;
  } cases[] = {
      {nullptr, 0x0409, {0, 0, false}},
      {nullptr, 0x0419, {0, 1, false}},
      {"branch=development\r\nlang=en\r\nupdtesh=1\r\n", 0x0419, {1, 0, true}},
      {"lang=ru\r\n", 0x0409, {0, 1, false}},
      {"branch=Development\r\nlang=RU\r\nupdtesh=yes\r\n", 0x0409, {0, 0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    testing::FakeFileSystem files;
    // The file sits at the path the dialog derives from kOwnPath, so each case also depends on
    // that derivation.
    if (c.file) files.files[kSettingsPath] = c.file;
    BuiltInStringTable table;
    // The texts always start in English here; only the returned choices are checked, not any
    // label.
    Texts texts(table, Language::kEnglish);
    OptionsDialog dialog(files, texts, kOwnPath, c.user);
    const OptionsChoices choices = dialog.open();
    EXPECT_EQ(choices.branch, c.expected.branch);
    EXPECT_EQ(choices.language, c.expected.language);
    EXPECT_EQ(choices.updateTesh, c.expected.updateTesh);
  }
}

TEST(OptionsDialog, SettingsFileBesideTheOwnPath) {
  testing::FakeFileSystem files;
  BuiltInStringTable table;
  Texts texts(table, Language::kEnglish);
  EXPECT_EQ(OptionsDialog(files, texts, kOwnPath, 0x409).settingsPath(), kSettingsPath);
  EXPECT_EQ(OptionsDialog(files, texts, L"QFupdate.exe", 0x409).settingsPath(), L"update.ini");
}

TEST(OptionsDialog, LanguageListRelabelsEverything) {
  testing::FakeFileSystem files;
  BuiltInStringTable table;
  // The system is Russian: the texts start Russian whatever the list shows.
  Texts texts(table, Language::kRussian);
  OptionsDialog dialog(files, texts, kOwnPath, 0x0409);
  // The list shows English, from the user's language 0x0409, while the texts are still Russian.
  // This is the mismatch open allows until the user picks an entry.
  EXPECT_EQ(dialog.open().language, 0);
  EXPECT_EQ(dialog.labels().title, L"Настройки");
  dialog.selectLanguage(0);
  const OptionsLabels english = dialog.labels();
  EXPECT_EQ(english.title, L"Options");
  EXPECT_EQ(english.branchLabel, L"Quillforge branch:");
  EXPECT_EQ(english.languageLabel, L"Manual language:");
  EXPECT_EQ(english.teshBox, L"Update TESH (Nimbus)");
  EXPECT_EQ(english.save, L"Save");
  EXPECT_EQ(english.cancel, L"Cancel");
  EXPECT_EQ(english.stable, L"Stable");
  EXPECT_EQ(english.development, L"Development");
  dialog.selectLanguage(1);
  EXPECT_EQ(dialog.labels().development, L"Экспериментальная");
  // The switch governs every text loaded later in the process.
  EXPECT_EQ(texts.load(kTextUpToDate), L"У вас последняя версия Krell!");
}

TEST(OptionsDialog, SaveWritesExactlyTheThreeKeys) {
  struct Case {
    OptionsChoices choices;
    const char* written;
  } cases[] = {
      {{0, 0, false}, "branch=stable\r\nlang=en\r\nupdtesh=0\r\n"},
      {{1, 1, true}, "branch=development\r\nlang=ru\r\nupdtesh=1\r\n"},
  };
  for (const Case& c : cases) {
    testing::FakeFileSystem files;
    // The extra keys and the stored branch value must not survive, so the expected file text
    // depends only on the choices.
    files.files[kSettingsPath] = "zzz=kept?\r\nbranch=development\r\nextra=1\r\n";
    BuiltInStringTable table;
    Texts texts(table, Language::kEnglish);
    OptionsDialog dialog(files, texts, kOwnPath, 0x0409);
    dialog.open();
    EXPECT_EQ(dialog.save(c.choices), kOptionsSaved);
    EXPECT_EQ(files.files.at(kSettingsPath), c.written);
  }
  // A file that cannot be written still ends the dialog with Save.
  testing::FakeFileSystem files;
  files.locked.insert(kSettingsPath);
  BuiltInStringTable table;
  Texts texts(table, Language::kEnglish);
  // save({}) uses the default choices, and only the returned code is checked here, not the file's
  // content.
  EXPECT_EQ(OptionsDialog(files, texts, kOwnPath, 0x0409).save({}), kOptionsSaved);
}

}  // namespace
}  // namespace qfu
