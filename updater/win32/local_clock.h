// The local time for the run's log.
#pragma once

#include <string>

#include "updater/platform.h"

namespace qfu::win32 {

class Win32Clock : public Clock {
 public:
  std::wstring localTime() override;
};

}  // namespace qfu::win32
