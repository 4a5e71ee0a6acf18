/*
 * Holds the updater's texts in both languages, with the code that picks and loads them.
 * chooseLanguage sets the language at start from the settings or else the system. Texts adds the
 * language offset to a text number and asks its StringTable, and BuiltInStringTable answers those
 * ids from kTextTable, so text n is id 100 + n in English and 200 + n in Russian.
 */
#include "updater/texts.h"

#include <cstddef>

namespace qfu {

// The texts exactly as the program shows them; "\n" is a line break. The Windows program's
// string table (updater/win32/qfupdate.rc) holds the same texts as entries 100 + n and 200 + n.
const TextEntry kTextTable[28] = {
    {1, L"Do you want to enable Krell updater?", L"Вы хотите включить автообновление Krell?"},
    {2, L"You can run the update at any time from Krell menu.",
     L"Вы всегда можете включить автообновление из меню Krell."},
    {3, L"Checking for updates...", L"Проверяю обновления..."},
    {4, L"Downloading self-update...", L"Загружаю самообновление..."},
    {5, L"Downloading library data...", L"Загружаю библиотеку..."},
    {6, L"Downloading updated manual...", L"Загружаю руководство..."},
    {7, L"Downloading program updates...", L"Загружаю обновления парсера..."},
    {8, L"Downloading SFmpq.dll...", L"Загружаю SFmpq.dll..."},
    {9, L"Krell %s is installed and ready to work!",
     L"Krell версии %s установлен и готов к работе!"},
    {10, L"Krell updated to version %s!", L"Krell обновлен до версии %s!"},
    {11, L"Krell package updated.", L"Сопутствующие файлы обновлены!"},
    {12, L"Krell is up to date.", L"У вас последняя версия Krell!"},
    {13, L"Options", L"Настройки"},
    {14, L"Quillforge branch:", L"Ветка парсера:"},
    {15, L"Manual language:", L"Язык руководства:"},
    {16, L"Update TESH (Nimbus)", L"Обновлять TESH"},
    {18, L"Stable", L"Стабильная"},
    {19, L"Development", L"Экспериментальная"},
    {20, L"Insufficient memory to complete the operation!",
     L"Нехватает памяти для завершения операции!"},
    {21, L"%s not found.\n Maybe you are offline?", L"%s не найден.\nМожет быть вы не в сети?"},
    {22, L"Cannot connect to update site.\nPlease check your connection or firewall!",
     L"Невозможно подключиться к сайту обновлений.\nПожалуйста, проверьте подключение и файрвол!"},
    {23, L"Some problems with update site.\nPlease try again later.",
     L"Проблемы на сайте обновлений.\nПожалуйста, попробуйте позже."},
    {24, L"Update download failed!\nPlease check your connection or firewall!",
     L"Загрузка обновления не удалась!\nПожалуйста, проверьте подключение и файрвол!"},
    {25, L"Unknown error!", L"Неизвестная ошибка!"},
    {26, L"Downloading new lua data...", L"Загружаю данные lua..."},
    {27, L"Save", L"Сохранить"},
    {28, L"Cancel", L"Отмена"},
    {29, L"The downloaded file %s is not signed by the Krell publisher and was not installed.",
     L"Загруженный файл %s не подписан издателем Krell и не был установлен."},
};

Language chooseLanguage(const Settings& settings, LanguageId systemDefault) {
  // Only the exact lowercase values "ru" and "en" count; "RU" or any other value falls through to
  // the system as if nothing were set.
  const auto lang = settings.find(kKeyLanguage);
  if (lang != settings.end()) {
    if (lang->second == L"ru") return Language::kRussian;
    if (lang->second == L"en") return Language::kEnglish;
  }
  // Only the primary-language part of the id is compared, so every Russian sub-language gives
  // Russian and every other language gives English.
  return (systemDefault & kPrimaryLanguageMask) == kPrimaryLanguageRussian ? Language::kRussian
                                                                           : Language::kEnglish;
}

std::wstring Texts::load(unsigned n) const {
  // The offset is added here, so text 21 is id 121 in English and 221 in Russian; the
  // 255-character cut applies to whatever the table returns.
  std::wstring text = table_.load(n + offset());
  // A string-table entry fills a buffer of 256 characters, the last one its terminating zero.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::wstring Texts::format(unsigned n, const std::wstring& argument) const {
  std::wstring text = load(n);
  // Only the first "%s" is replaced, and the argument goes in as plain text, so a "%s" inside it
  // stays as it is. A text without "%s" comes back unchanged.
  const std::size_t at = text.find(L"%s");
  if (at != std::wstring::npos) text.replace(at, 2, argument);
  return text;
}

std::wstring BuiltInStringTable::load(unsigned id) {
  // Searches the 28 entries one by one. The text numbers stay below 100, so an English id and a
  // Russian id never collide, and an id matching neither, such as 117 for the unused 17, gives the
  // empty string.
  for (const TextEntry& entry : kTextTable) {
    if (id == kEnglishOffset + entry.number) return entry.english;
    if (id == kRussianOffset + entry.number) return entry.russian;
  }
  return std::wstring();
}

}  // namespace qfu
