// The updater's texts: one numbered table in English and Russian, the rule that picks the
// language at start, and LoadText. The Windows program carries the same table as its string
// table resource (entries 101-128 and 201-228); a test reads the built program's resource and
// compares it with kTextTable, so the two cannot drift apart.
#pragma once

#include <string>

#include "updater/platform.h"
#include "updater/settings.h"

namespace qfu {

enum class Language { kEnglish, kRussian };

inline constexpr unsigned kEnglishOffset = 100;
inline constexpr unsigned kRussianOffset = 200;

// Text numbers (text n is entry n + the language offset). Number 17 is not used.
enum Text : unsigned {
  kTextAskEnable = 1,
  kTextAskLater = 2,
  kTextCheckingForUpdates = 3,
  kTextDownloadingSelfUpdate = 4,
  kTextDownloadingLibrary = 5,
  kTextDownloadingManual = 6,
  kTextDownloadingProgram = 7,
  kTextDownloadingSfmpq = 8,
  kTextInstalledAndReady = 9,  // "%s": the chosen translator version, dotted
  kTextUpdatedToVersion = 10,  // "%s": the chosen translator version, dotted
  kTextPackageUpdated = 11,
  kTextUpToDate = 12,
  kTextOptionsTitle = 13,
  kTextBranchLabel = 14,
  kTextManualLanguageLabel = 15,
  kTextUpdateTesh = 16,
  kTextStable = 18,
  kTextDevelopment = 19,
  kTextOutOfMemory = 20,
  kTextNotFound = 21,  // "%s": the URL
  kTextCannotConnect = 22,
  kTextSiteProblems = 23,
  kTextDownloadFailed = 24,
  kTextUnknownError = 25,
  kTextDownloadingLua = 26,
  kTextSave = 27,
  kTextCancel = 28,
  kTextNotSigned = 29,  // "%s": the downloaded file's name; a program refused by the trust check
};

struct TextEntry {
  unsigned number;
  const wchar_t* english;
  const wchar_t* russian;
};

// Every text, in number order.
extern const TextEntry kTextTable[28];

// Texts not taken from the string table.
inline constexpr wchar_t kCaptionAsk[] = L"Krell";
inline constexpr wchar_t kCaptionUpdate[] = L"Krell AutoUpdate";
inline constexpr wchar_t kFirstStatusLine[] = L"Downloading update data...";
inline constexpr wchar_t kDeletionFailedFormat[] = L"Error deleting local file '%s'";
inline constexpr wchar_t kLanguageListEnglish[] = L"English";
inline constexpr wchar_t kLanguageListRussian[] = L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439";

// The language at start: `lang` "ru" Russian, "en" English, anything else (or none) by the
// primary language of the system's default user-interface language.
Language chooseLanguage(const Settings& settings, LanguageId systemDefault);

// The string table in the program's one language. The offset can change later only through
// the options dialog, and then governs every text loaded afterwards.
class Texts {
 public:
  Texts(StringTable& table, Language language) : table_(table), language_(language) {}

  Language language() const { return language_; }
  void setLanguage(Language language) { language_ = language; }
  unsigned offset() const {
    return language_ == Language::kRussian ? kRussianOffset : kEnglishOffset;
  }

  // Text n in the current language, at most 255 characters; empty when the entry is missing.
  std::wstring load(unsigned n) const;
  // Text n with its one "%s" replaced by `argument`.
  std::wstring format(unsigned n, const std::wstring& argument) const;

 private:
  StringTable& table_;
  Language language_;
};

// The core's own copy of the table, for hosts without the resource (the native tests).
class BuiltInStringTable : public StringTable {
 public:
  std::wstring load(unsigned id) override;
};

}  // namespace qfu
