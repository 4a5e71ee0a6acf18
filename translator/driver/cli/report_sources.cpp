#include "driver/cli/report_sources.h"

#include "driver/cli/engine_archive.h"
#include "driver/cli/native_environment.h"
#include "driver/worker.h"

namespace qf {

bool ReportSources::read(std::uint32_t file, const std::string& name,
                         std::vector<std::uint8_t>& bytes) {
  // Read as the include reader reads: only a file on disk.
  FileIncludeReader reader;
  if (file != 0) return reader.readFile(name, bytes) == IncludeRead::kDone;
  if (!fromMap_) return reader.readFile(scriptPath_, bytes) == IncludeRead::kDone;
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
