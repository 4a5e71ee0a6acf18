// The console's error report: a compiler-style diagnostic for a critical script error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_record.h"

namespace qf {

// Formats the record's messages, each followed by the line of the shown text that holds its
// span, with the span marked by carets below it. `buffer` is the working buffer with the shown
// text (from record.displayStart) already made readable; `inputName` names the script.
// Control bytes left in the line are printed as '?'.
std::string formatDiagnostic(const ErrorRecord& record, const std::uint8_t* buffer,
                             std::string_view inputName);

}  // namespace qf
