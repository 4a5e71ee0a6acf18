#include "driver/worker.h"

#include <cstdio>
#include <filesystem>
#include <new>

#include "driver/passes.h"

namespace qf {

bool writeWholeFile(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  // An earlier result file goes first; anything else of that name (a device such as /dev/null,
  // a pipe) is written through, never deleted and replaced by a file.
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::status(path, error)))
    std::remove(path.c_str());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = length == 0 || std::fwrite(bytes, 1, length, file) == length;
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// Shows a run error; the exit code of the failed run.
int failed(WorkerHost& host, const char* message) {
  host.showRunError(message);
  return kExitFailed;
}

// The part of the run that needs the open archive and writes nothing into it: read war3map.j,
// run the pass, write the result file. Returns null when the result file is complete, else the
// run error to show. A critical script error goes on to the caller as it was thrown.
const char* writeResultFile(const RunSettings& settings, const ParseEnvironment& environment,
                            Archive& archive, WorkingBuffer& buffer, WorkerHost& host) {
  if (!archive.openFile(kArchivedScriptName)) return kMessageCannotFindScript;
  const std::uint32_t scriptSize = archive.fileSize();
  if (!buffer.allocate(scriptSize)) return kMessageNoMemory;
  if (!archive.readFile(buffer.data(), scriptSize)) return kMessageCannotReadScript;

  PassResult result;
  try {
    result = runPass(settings, environment, buffer, scriptSize, host);
  } catch (const std::bad_alloc&) {
    // The tables and areas of the phases grow with the script; out of memory ends the run
    // like a script too large for the working buffer.
    return kMessageNoMemory;
  }
  if (result.embeddedNul) return kMessageEmbeddedNul;
  for (const std::string& note : result.notes) host.showNote(note);
  if (!writeWholeFile(settings.resultFileName, buffer.at(result.start), result.length)) {
    return kMessageCannotWriteResult;
  }
  if (!settings.nameMapFile.empty() &&
      !writeWholeFile(settings.nameMapFile,
                      reinterpret_cast<const std::uint8_t*>(result.nameMap.data()),
                      result.nameMap.size())) {
    return kMessageCannotWriteNameMap;
  }
  return nullptr;
}

}  // namespace

int runWorker(const RunSettings& settings, const ParseEnvironment& environment, Archive& archive,
              WorkerHost& host) {
  if (settings.mapPathTooLong) return failed(host, kMessageMapPathTooLong);
  if (!archive.openForUpdate(settings.mapPath)) return failed(host, kMessageCannotOpenArchive);

  // Until the result file is complete nothing in the archive has changed, so whatever ends the
  // run before that closes the archive, which writes nothing, and then shows why.
  WorkingBuffer buffer;
  const char* error = nullptr;
  try {
    error = writeResultFile(settings, environment, archive, buffer, host);
  } catch (const CriticalError& critical) {
    archive.close();
    host.showCriticalError(critical.record(), buffer);
    return kExitFailed;
  }
  if (error) {
    archive.close();
    return failed(host, error);
  }
  buffer.release();

  // Any (attributes) file would hold the old script's checksum; a missing one is no failure.
  archive.deleteFile(kAttributesFileName);
  const bool added = archive.addFile(settings.resultFileName, kArchivedScriptName);
  const bool compacted = added && archive.compact();
  const bool closed = archive.close();
  if (!added || !compacted || !closed) return failed(host, kMessageCannotUpdateArchive);
  return kExitDone;
}

}  // namespace qf
