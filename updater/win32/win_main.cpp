// QFupdate.exe: builds the Win32 platform services and hands the command line to the core,
// which runs the whole program; its result is the exit code.
#include <windows.h>

#include <string>

#include "archive_extractor.h"
#include "downloader.h"
#include "file_system.h"
#include "local_clock.h"
#include "process_starter.h"
#include "string_table.h"
#include "system_dll.h"
#include "system_languages.h"
#include "trust_check.h"
#include "updater/update_run.h"
#include "user_interface.h"
#include "version_reader.h"

namespace qfu::win32 {
namespace {

// The updater's own file, whose folder is the package folder.
std::wstring modulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try again with more room
  }
}

}  // namespace
}  // namespace qfu::win32

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace qfu::win32;
  // The program imports only kernel32 and the C runtime, so nothing from the package folder has
  // been loaded yet; from here on nothing is (system_dll.h). Without its system DLLs it has no
  // window to say so, and ends as a run that could not start.
  hardenDllSearch();
  if (!loadSystemDlls()) return 1;
  Win32FileSystem files;
  Win32VersionReader versions;
  Win32Downloader downloader;
  Win32UserInterface ui(instance);
  Win32ProcessStarter processes;
  Win32TrustCheck trust;
  Win32ArchiveExtractor extractor;
  Win32SystemLanguages languages;
  ResourceStringTable strings(instance);
  Win32Clock clock;
  qfu::Platform platform{files, versions,  downloader, ui,      processes,
                         trust, extractor, languages,  strings, clock};
  return qfu::runUpdater(GetCommandLineW(), modulePath(), platform);
}
