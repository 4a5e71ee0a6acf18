// update.ini: the user's three choices (branch, language, TESH box), one "key=value" per line.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qfu {

class FileSystem;

// Keys and values without any white space, ordered by key.
using Settings = std::map<std::wstring, std::wstring>;

inline constexpr wchar_t kSettingsFileName[] = L"update.ini";
inline constexpr wchar_t kKeyBranch[] = L"branch";
inline constexpr wchar_t kKeyLanguage[] = L"lang";
inline constexpr wchar_t kKeyUpdateTesh[] = L"updtesh";

// The settings in a file's bytes: in each line the text before the first "=" is the key and the
// rest the value, both with every white-space character removed; a line without "=" or
// starting with it is skipped; the first line with a key wins. Bytes are one character each.
Settings parseSettings(std::string_view bytes);

// The file's bytes for `settings`: "key=value" CR LF per pair, in key order.
std::string formatSettings(const Settings& settings);

// Empty settings when the file cannot be read.
Settings ReadSettings(FileSystem& files, const std::wstring& path);
// False when the file cannot be written.
bool WriteSettings(FileSystem& files, const Settings& settings, const std::wstring& path);

}  // namespace qfu
