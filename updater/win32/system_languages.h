// The system's user-interface languages.
#pragma once

#include "updater/platform.h"

namespace qfu::win32 {

class Win32SystemLanguages : public SystemLanguages {
 public:
  LanguageId systemDefault() override;
  LanguageId userDefault() override;
};

}  // namespace qfu::win32
