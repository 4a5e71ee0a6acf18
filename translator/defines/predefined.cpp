/*
 * Enters the fixed set of global, parameterless defines into a define table before the define
 * phase reads the text. Each name and value is copied into the table's value texts with its
 * terminator, so the records point at bytes that outlive this call. DATE and TIME come from the
 * given local time, three values are short marker sequences that later phases act on, and DEBUG is
 * entered only when the setting asks for it.
 */
#include "defines/predefined.h"

#include <cstdio>
#include <cstring>

#include "text/markers.h"

namespace qf {
namespace {

// A null value stores only the name and gives the record a null value pointer, which is how
// WAR3VER with no version is entered.
void addDefine(DefineTable& table, const char* name, const void* value, std::size_t length) {
  ValueTexts& texts = table.valueTexts();
  const std::size_t nameLength = std::strlen(name);
  const std::uint8_t* const storedName = texts.add(name, nameLength, marker::kNameTerminator);
  std::uint8_t* const storedValue =
      value ? texts.add(value, length, marker::kValueTerminator) : nullptr;
  table.add(storedName, static_cast<std::uint32_t>(nameLength), storedValue, kScopeGlobal, 0);
}

// The length comes from strlen; a null value is passed on as null with length 0.
void addDefine(DefineTable& table, const char* name, const char* value) {
  addDefine(table, name, value, value ? std::strlen(value) : 0);
}

// Two digits each, with leading zeros; the year with four. Out-of-range fields are clamped so
// that a broken clock cannot make a longer text.
int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void addPredefinedDefines(DefineTable& table, const LocalTime& now,
                          const PredefinedSettings& settings) {
  // The clamps bound the text at ten characters, as in "9999.99.99", so 16 bytes always hold it
  // with its NUL and snprintf never truncates.
  char date[16];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", clamp(now.year, 0, 9999),
                clamp(now.month, 0, 99), clamp(now.day, 0, 99));
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", clamp(now.hour, 0, 99),
                clamp(now.minute, 0, 99), clamp(now.second, 0, 99));
  const std::uint8_t randomBit[] = {marker::kLead, marker::kRandomBit};
  const std::uint8_t counter[] = {marker::kLead, marker::kCounter};
  const std::uint8_t functionName[] = {kFunctionNameLetters[0], kFunctionNameLetters[1],
                                       marker::kLead, marker::kFunctionName};

  addDefine(table, "DATE", date);
  addDefine(table, "TIME", time);
  addDefine(table, "WEATHER_ON_MARS", randomBit, sizeof randomBit);
  addDefine(table, "WAR3VER", settings.war3ver);
  addDefine(table, "COUNTER", counter, sizeof counter);
  addDefine(table, "FUNCNAME", functionName, sizeof functionName);
  if (settings.debug) addDefine(table, "DEBUG", "1");
}

}  // namespace qf
