// What the outside JASS checker (pjass) finds in a translation, at the user's own line: the
// checker runs on text 3, and each line it names in text 3 is taken back through the source map
// to the Krell file and line that text came from. The console tool prints the findings; the
// language server publishes them as diagnostics.
//
// The map can take text 3's lines back only when phase 4 noted them: set
// SourceNotes::setRecordText3 on the map before the parse pass. Running the checker is the
// host's: it is a program on disk, started the host's way (JassChecker).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parse/source_map.h"

namespace qf {

// Runs the checker over a translated script, with the game's common.j and Blizzard.j before it.
class JassChecker {
 public:
  virtual ~JassChecker() = default;
  // Checks `translated`. On success `output` holds what the checker printed and `textName` the
  // name under which its lines name the translated script; false with `error` set (a message
  // for the user) when the checker could not run.
  virtual bool run(std::string_view translated, std::string& output, std::string& textName,
                   std::string& error) = 0;
};

// One line the checker printed about the translated script: "NAME:LINE: MESSAGE".
struct CheckerLine {
  std::uint32_t line = 0;  // 1-based, in the translated script
  std::string message;
};

struct JassFinding {
  SourceDiagnosis source;            // the Krell place (place.file -1: none was found)
  std::string message;               // the checker's own words
  std::uint32_t translatedLine = 0;  // the line the checker named, in text 3
};

struct JassCheckResult {
  bool ran = false;                   // false: the checker could not run; see error
  std::string error;                  // why it could not run
  std::vector<JassFinding> findings;  // in the checker's order; empty: nothing found
};

// The lines of `output` that name `textName`, in their order, without the blanks pjass leaves
// at the end of some; other lines (the checker's summary, findings in common.j or Blizzard.j)
// are left out.
std::vector<CheckerLine> parseCheckerOutput(std::string_view output, std::string_view textName);

// Takes each line back to its Krell place: the place where the text of that line of text 3
// starts. A line that starts with a define's use is named at the use, with the define's value;
// one that starts before the use is named at its own start, on the same Krell line.
// `translated` is text 3 as the map's notes know it, `buffer` the working buffer of the pass
// (texts the map keeps no copy of are read there), `files` reads the sources again to find
// their lines.
std::vector<JassFinding> mapCheckerLines(const std::vector<CheckerLine>& lines,
                                         std::string_view translated, const SourceMap& map,
                                         const std::uint8_t* buffer, SourceFiles& files);

// Runs the checker on `translated` and maps what it finds. `beforeMapping` runs once, only when
// there is something to map: the host's replay that gives the map text 1's lines and copies of
// texts 1 and 2 (replayTexts in parse/parse_pass.h), as for a critical error's report.
JassCheckResult checkTranslation(JassChecker& checker, std::string_view translated,
                                 const SourceMap& map, const std::uint8_t* buffer,
                                 SourceFiles& files,
                                 const std::function<void()>& beforeMapping = {});

// "FILE:LINE:COL: error: MESSAGE", and for text out of a define's expansion a second line
// "FILE:LINE:COL: note: in the expansion of NAME, defined at FILE:LINE". A finding without a
// Krell place is named by `inputName` and its line in the translation.
std::string formatJassFinding(const JassFinding& finding, std::string_view inputName);

}  // namespace qf
