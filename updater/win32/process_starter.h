// Starting the self-delete program and the patcher.
#pragma once

#include <string>

#include "updater/platform.h"

namespace qfu::win32 {

class Win32ProcessStarter : public ProcessStarter {
 public:
  bool start(const std::wstring& commandLine, const std::wstring& currentFolder,
             bool wait) override;
};

}  // namespace qfu::win32
