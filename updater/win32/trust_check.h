// Whether a downloaded program may be started: its Authenticode signature must be valid and
// its signing certificate must be the trusted signer's.
#pragma once

#include <string>
#include <vector>

#include "updater/platform.h"

namespace qfu::win32 {

class Win32TrustCheck : public TrustCheck {
 public:
  bool isTrusted(const std::wstring& path, const std::vector<std::wstring>& signers) override;
};

}  // namespace qfu::win32
