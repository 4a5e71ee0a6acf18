#include "driver/worker.h"

#include <cstdio>
#include <new>

#include "driver/passes.h"

namespace qf {

bool writeWholeFile(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  std::remove(path.c_str());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = length == 0 || std::fwrite(bytes, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

int runWorker(const RunSettings& settings, const ParseEnvironment& environment, Archive& archive,
              WorkerHost& host) {
  if (settings.mapPathTooLong) {
    host.showRunError(kMessageMapPathTooLong);
    return 1;
  }
  if (!archive.openForUpdate(settings.mapPath)) {
    host.showRunError(kMessageCannotOpenArchive);
    return 1;
  }
  if (!archive.openFile(kArchivedScriptName)) {
    archive.close();
    host.showRunError(kMessageCannotFindScript);
    return 1;
  }
  const std::uint32_t scriptSize = archive.fileSize();
  WorkingBuffer buffer;
  if (!buffer.allocate(scriptSize)) {
    archive.close();
    host.showRunError(kMessageNoMemory);
    return 1;
  }
  if (!archive.readFile(buffer.data(), scriptSize)) {
    archive.close();
    host.showRunError(kMessageCannotReadScript);
    return 1;
  }

  if (hasEmbeddedNul(buffer.data(), scriptSize)) {
    archive.close();
    host.showRunError(kMessageEmbeddedNul);
    return 1;
  }

  PassResult result;
  try {
    result = runPass(settings, environment, buffer, scriptSize, host);
  } catch (const CriticalError& error) {
    // Nothing was changed in the archive; closing it writes nothing.
    archive.close();
    host.showCriticalError(error.record(), buffer);
    return 1;
  } catch (const std::bad_alloc&) {
    // The tables and areas of the phases grow with the script; out of memory ends the run
    // like a script too large for the working buffer.
    archive.close();
    host.showRunError(kMessageNoMemory);
    return 1;
  }

  if (!writeWholeFile(settings.resultFileName, buffer.at(result.start), result.length)) {
    archive.close();
    host.showRunError(kMessageCannotWriteResult);
    return 1;
  }
  buffer.release();

  // Any (attributes) file would hold the old script's checksum; a missing one is no failure.
  archive.deleteFile(kAttributesFileName);
  const bool added = archive.addFile(settings.resultFileName, kArchivedScriptName);
  const bool compacted = added && archive.compact();
  const bool closed = archive.close();
  if (!added || !compacted || !closed) {
    host.showRunError(kMessageCannotUpdateArchive);
    return 1;
  }
  return 0;
}

}  // namespace qf
