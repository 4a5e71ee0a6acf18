/*
 * Reports the Windows default user-interface language for the whole system and for the current
 * user.
 */
#include "system_languages.h"

#include <windows.h>

namespace qfu::win32 {

LanguageId Win32SystemLanguages::systemDefault() { return GetSystemDefaultUILanguage(); }

LanguageId Win32SystemLanguages::userDefault() { return GetUserDefaultUILanguage(); }

}  // namespace qfu::win32
