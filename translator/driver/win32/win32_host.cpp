/*
 * Implements the Windows host and worker thread. Status text goes into the shared ProgressView and
 * the bar, and run errors go into message boxes owned by the progress window. The worker thread
 * binds the archive library and runs the worker. A failure ends the process from this thread; on
 * success it posts the finish message to the main window.
 */
#include "win32_host.h"

#include <commctrl.h>

#include "error_window.h"
#include "main_window.h"
#include "sfmpq_archive.h"

namespace qf::win32 {

void Win32Host::setStatus(const char* text, int progress) {
  view_.status.store(text);
  SendMessageA(view_.bar, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
  InvalidateRect(view_.window, nullptr, TRUE);
}

void Win32Host::showRunError(const char* message) {
  MessageBoxA(view_.window, message, kMessageBoxCaption, MB_OK | MB_ICONERROR);
}

void Win32Host::showCriticalError(const ErrorRecord& record, WorkingBuffer& buffer) {
  runErrorReport(view_.window, record, buffer);
}

DWORD WINAPI workerThread(LPVOID start) {
  const auto& [settings, environment, view] = *static_cast<const WorkerStart*>(start);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  Win32Host host(*view);
  SfmpqArchive archive;
  if (!archive.load()) {
    host.showRunError(kMessageCannotLoadSfmpq);
    ExitProcess(1);
  }
  const int exitCode = runWorker(*settings, *environment, archive, host);
  // A nonzero code means the host has already shown the error, so the process ends here and
  // kMessageRunFinished is posted only after a successful run.
  if (exitCode != 0) ExitProcess(static_cast<UINT>(exitCode));
  PostMessageA(view->window, kMessageRunFinished, 0, 0);
  return 0;
}

}  // namespace qf::win32
