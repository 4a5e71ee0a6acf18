#include "driver/cli/report_sources.h"

#include "driver/cli/engine_archive.h"
#include "driver/cli/native_environment.h"
#include "driver/worker.h"

namespace qf {

bool ReportSources::read(std::uint32_t file, const std::string& name,
                         std::vector<std::uint8_t>& bytes) {
  if (file != 0) return readWholeFile(name, bytes);
  if (!fromMap_) return readWholeFile(scriptPath_, bytes);
  // Opened for reading only: an archive that nothing changed is closed as it was.
  EngineArchive archive;
  if (!archive.openForUpdate(scriptPath_) || !archive.openFile(kArchivedScriptName)) return false;
  bytes.resize(archive.fileSize());
  const bool read = archive.readFile(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  archive.close();
  return read;
}

std::string mapScriptName(const std::string& mapPath) {
  return mapPath + ":" + kArchivedScriptName;
}

}  // namespace qf
