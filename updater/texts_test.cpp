/*
 * Tests the language choice and the text table. The setting wins only when it is exactly "ru" or
 * "en"; otherwise the system's primary language decides. Loading and formatting are checked
 * through BuiltInStringTable in both languages, and the table must rise strictly, skip 17, end at
 * 29, and keep every Russian text within 255 characters.
 */
#include "updater/texts.h"

#include <gtest/gtest.h>

namespace qfu {
namespace {

TEST(ChooseLanguage, SettingFirstThenTheSystem) {
  struct Case {
    const wchar_t* lang;  // nullptr: no setting
    LanguageId system;
    Language expected;
  } cases[] = {
      {L"ru", 0x0409, Language::kRussian},
      {L"en", 0x0419, Language::kEnglish},
      {nullptr, 0x0419, Language::kRussian},
      {nullptr, 0x0819, Language::kRussian},  // any Russian sub-language
      {nullptr, 0x0409, Language::kEnglish},
      {nullptr, 0x0422, Language::kEnglish},  // Ukrainian
      {L"RU", 0x0409, Language::kEnglish},    // not recognised: the system decides
      {L"RU", 0x0419, Language::kRussian},
      {L"de", 0x0419, Language::kRussian},
  };
  for (const Case& c : cases) {
    Settings settings;
    if (c.lang) settings[L"lang"] = c.lang;
    EXPECT_EQ(chooseLanguage(settings, c.system), c.expected)
        << (c.lang ? "lang set" : "no lang") << ", system " << c.system;
  }
}

TEST(Texts, LoadAndFormatInBothLanguages) {
  BuiltInStringTable table;
  Texts texts(table, Language::kEnglish);
  EXPECT_EQ(texts.load(kTextUpToDate), L"Krell is up to date.");
  EXPECT_EQ(texts.format(kTextNotFound, L"https://x/lib.zip"),
            L"https://x/lib.zip not found.\n Maybe you are offline?");
  EXPECT_EQ(texts.format(kTextUpdatedToVersion, L"1.4.1.5"), L"Krell updated to version 1.4.1.5!");
  // The argument is put in as it is, never read as a format.
  EXPECT_EQ(texts.format(kTextNotFound, L"%s%n"), L"%s%n not found.\n Maybe you are offline?");
  // Number 17 has no entry, so the load returns the empty string rather than a neighbouring text.
  EXPECT_EQ(texts.load(17), L"");  // unused number
  texts.setLanguage(Language::kRussian);
  EXPECT_EQ(texts.offset(), 200u);
  // The Russian text 21 has no blank after its line break.
  EXPECT_EQ(texts.format(kTextNotFound, L"u"), L"u не найден.\nМожет быть вы не в сети?");
  EXPECT_EQ(texts.load(kTextCancel), L"Отмена");
}

TEST(Texts, EveryNumberHasBothLanguagesAndFitsTheBuffer) {
  BuiltInStringTable table;
  unsigned previous = 0;
  for (const TextEntry& entry : kTextTable) {
    // Strictly rising numbers starting above zero rule out duplicates. With 28 entries ending at
    // 29 and 17 excluded, every other number from 1 to 29 must be present.
    EXPECT_GT(entry.number, previous);
    EXPECT_NE(entry.number, 17u);
    previous = entry.number;
    EXPECT_EQ(table.load(100 + entry.number), entry.english);
    EXPECT_EQ(table.load(200 + entry.number), entry.russian);
    // The Russian texts are held to the 255 characters that Texts::load keeps.
    EXPECT_LE(std::wstring(entry.russian).size(), 255u);
  }
  EXPECT_EQ(previous, 29u);
}

}  // namespace
}  // namespace qfu
