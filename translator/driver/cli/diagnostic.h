// The console's error report: a compiler-style diagnostic for a critical script error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_record.h"
#include "parse/source_map.h"

namespace qf {

// The source place of each entry of `record`. Reads the texts as the phases left them: call it
// before the shown text is made readable.
std::vector<SourceDiagnosis> diagnoseRecord(const ErrorRecord& record, const std::uint8_t* buffer,
                                            const SourceMap& map, SourceFiles& files);

// Formats the record the way editors and CI annotations read it: for each entry a line
// "FILE:LINE:COL: error: MESSAGE" (the second entry's as "note:"), the source line with the
// span marked below it, a note naming the define whose expansion the text came out of, and the
// line of the shown text that holds the span as a further note. `places` holds the entries'
// source places (empty: none known; the lines then start with `inputName`). `buffer` is the
// working buffer with the shown text (from record.displayStart) already made readable. Control
// bytes left in a line are printed as '?'.
std::string formatDiagnostic(const ErrorRecord& record, const std::uint8_t* buffer,
                             std::string_view inputName,
                             const std::vector<SourceDiagnosis>& places = {});

}  // namespace qf
