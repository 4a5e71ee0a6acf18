// The native tool's JASS checker: pjass, a program on disk, run over the translated script in a
// temporary file with the game's common.j and Blizzard.j before it.
#pragma once

#include <string>
#include <string_view>

#include "driver/jass_check.h"

namespace qf {

class PjassChecker : public JassChecker {
 public:
  // `program`: pjass's path; empty: "pjass" is looked for on PATH. `sdkFolder` holds common.j
  // and Blizzard.j.
  PjassChecker(std::string program, std::string sdkFolder)
      : program_(std::move(program)), sdkFolder_(std::move(sdkFolder)) {}

  bool run(std::string_view translated, std::string& output, std::string& textName,
           std::string& error) override;

 private:
  std::string program_;
  std::string sdkFolder_;
};

// The program that runs for `program` (PjassChecker's): the path itself when it names one, else
// the first executable "pjass" in the folders of `path` (PATH's form). Empty: none.
std::string findPjass(const std::string& program, const char* path);

}  // namespace qf
