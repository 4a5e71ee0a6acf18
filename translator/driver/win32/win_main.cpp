// Quillforge.exe: reads the command line once, then either runs a pass over a map archive on a
// worker thread behind the progress window, or shows the about window. The main thread only
// pumps window messages; the process ends in a window procedure or in the worker.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "about_window.h"
#include "core/status.h"
#include "driver/run_settings.h"
#include "driver/worker.h"
#include "progress_window.h"
#include "resource.h"
#include "ui_fonts.h"
#include "win32_host.h"
#include "windows_environment.h"

namespace qf::win32 {
namespace {

constexpr const char kMessageWorkingFolderTooLong[] = "Error: working folder path too long";

[[noreturn]] void failStart(const char* message) {
  MessageBoxA(nullptr, message, kMessageBoxCaption, MB_OK | MB_ICONERROR);
  ExitProcess(1);
}

// Makes the working folder the current directory when it is the "Quillforge" subfolder,
// creating it first when it is missing. Returns the library folder.
std::string enterWorkingFolder() {
  char current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
  if (length == 0 || length >= MAX_PATH) failStart(kMessageWorkingFolderTooLong);
  const WorkingFolders folders = deriveWorkingFolders(std::string_view(current, length), '\\');
  if (folders.tooLong) failStart(kMessageWorkingFolderTooLong);
  if (folders.changeDirectory) {
    CreateDirectoryA(folders.workingFolder.c_str(), nullptr);  // fails harmlessly when it exists
    SetCurrentDirectoryA(folders.workingFolder.c_str());
  }
  return folders.libraryFolder;
}

[[noreturn]] void pumpForever() {
  MSG message;
  for (;;) {
    if (GetMessageA(&message, nullptr, 0, 0) == -1) ExitProcess(1);
    DispatchMessageA(&message);
  }
}

}  // namespace
}  // namespace qf::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace qf::win32;
  static const qf::RunSettings settings = qf::parseCommandLine(GetCommandLineA(), '\\');

  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  const HFONT font = createUiFont(kSansSerifFace, kSansSerifHeight, false);

  if (settings.pass == qf::Pass::kNone) {
    static AboutView about;
    about.font = font;
    about.linkFont = createUiFont(kSansSerifFace, kSansSerifHeight, true);
    about.handCursor = LoadCursorA(instance, MAKEINTRESOURCEA(IDR_LINK_CURSOR));
    if (!createAboutWindow(instance, about)) ExitProcess(1);
    pumpForever();
  }

  static WindowsIncludeReader includes;
  static LocalClock clock;
  static TimeStampRandomBit random;
  static qf::ParseEnvironment environment;
  environment.includes = &includes;
  environment.clock = &clock;
  environment.random = &random;
  environment.libraryFolder = enterWorkingFolder();
  environment.mapFolder = settings.mapFolder;
  environment.separator = '\\';

  static ProgressView progress;
  progress.font = font;
  progress.mapPath = settings.mapPath.c_str();
  progress.status.store(qf::kStatusPreparing);
  if (!createProgressWindow(instance, progress)) ExitProcess(1);
  static WorkerStart start{&settings, &environment, &progress};
  HANDLE worker = CreateThread(nullptr, 0, workerThread, &start, 0, nullptr);
  if (!worker) ExitProcess(1);
  CloseHandle(worker);  // nothing ever waits for it
  pumpForever();
}
