// The source files a report quotes, read again when a critical error names a place: included
// files by the path they were read from, the script from its file or from the map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parse/source_map.h"

namespace qf {

class ReportSources : public SourceFiles {
 public:
  // `scriptPath`: the script file, or the map whose war3map.j is the script (`fromMap`).
  ReportSources(std::string scriptPath, bool fromMap)
      : scriptPath_(std::move(scriptPath)), fromMap_(fromMap) {}

  bool read(std::uint32_t file, const std::string& name, std::vector<std::uint8_t>& bytes) override;

 private:
  std::string scriptPath_;
  bool fromMap_;
};

// The name a report gives the script of a map.
std::string mapScriptName(const std::string& mapPath);

}  // namespace qf
