// The DLLs a PE image imports, read from its bytes without loading it. The tests use it to hold
// the updater to importing only the DLLs that the loader always takes from the system
// (updater/win32/system_dll.h says why).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qfu {

// The names of the DLLs in the image's import directory and then its delay-load directory
// (which the loader also searches for, at the first call), each in the order listed and as
// written there ("KERNEL32.dll"). Empty for an image that imports nothing; nullopt when the
// headers, a directory or a name are damaged or cut off.
std::optional<std::vector<std::string>> importedDllsOf(std::string_view image);

}  // namespace qfu
