// The predefined defines, entered before phase 2 reads the text: DATE and TIME from the local
// time at the phase start, WEATHER_ON_MARS, WAR3VER, COUNTER, FUNCNAME, and DEBUG with the debug
// setting. All are global and take no parameters; their names and values live in the table's
// value texts.
#pragma once

#include "core/parse_environment.h"
#include "defines/define_table.h"

namespace qf {

struct PredefinedSettings {
  const char* war3ver = nullptr;  // WAR3VER's value; null: WAR3VER has no value (/nop)
  bool debug = false;             // enter DEBUG with the value 1
};

// The letters that stand before the function-name marker in FUNCNAME's value; phase 4 replaces
// them and the marker with the enclosing function's name.
inline constexpr char kFunctionNameLetters[] = "ff";

// The values of WAR3VER that the run options choose: none given, /v23, /v24.
inline constexpr const char kWar3VerDefault[] = "WAR3VER_00";
inline constexpr const char kWar3Ver23[] = "WAR3VER_23";
inline constexpr const char kWar3Ver24[] = "WAR3VER_24";

void addPredefinedDefines(DefineTable& table, const LocalTime& now,
                          const PredefinedSettings& settings);

}  // namespace qf
