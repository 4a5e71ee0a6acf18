// The hand-over's platform on Windows, with kernel32 alone.
#pragma once

#include "updater/selfdel/hand_over.h"

namespace qfu::selfdel {

// Implements the hand-over's platform with kernel32 calls; a replacement that fails with access
// denied, a sharing, lock or mapped-file error reports kInUse, any other failure kFailed.
class Win32HandOverPlatform : public HandOverPlatform {
 public:
  ReplaceResult replaceFile(const std::wstring& from, const std::wstring& to) override;
  bool startProgram(const std::wstring& commandLine, const std::wstring& currentFolder) override;
  void sleep(std::uint32_t milliseconds) override;
  // Comes from GetTickCount64, a 64-bit count of milliseconds since the system started.
  std::uint64_t milliseconds() override;
  bool removeFile(const std::wstring& path) override;
};

}  // namespace qfu::selfdel
