// The program's own string table resource.
#pragma once

#include <windows.h>

#include <string>

#include "updater/platform.h"

namespace qfu::win32 {

class ResourceStringTable : public StringTable {
 public:
  explicit ResourceStringTable(HINSTANCE instance) : instance_(instance) {}
  std::wstring load(unsigned id) override;

 private:
  HINSTANCE instance_;
};

}  // namespace qfu::win32
