// Reading a name map back: `quillforge names --map FILE` turns the short names in a text (an
// in-game error message, a crash report, a piece of the script) back into the script's own.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace qf {

class NameMap {
 public:
  // Reads the map's `function NEW OLD` and `global NEW OLD` lines; `local` and `kept` lines are
  // checked for their form and pass. False with `error` set (naming the line) on a line of
  // another form, or a new name given twice.
  bool read(std::string_view text, std::string& error);

  // The text with every word that is a function's or global's new name turned into the old one.
  // A word is a run of letters, digits and underscores; one that starts with a digit (a number)
  // stays as it is. Locals are not turned back: a text out of the script's context does not
  // say which function a word belongs to.
  std::string restore(std::string_view text) const;

 private:
  std::unordered_map<std::string, std::string> oldNames_;  // new name to old
};

}  // namespace qf
