// The worker thread of the Windows program and the host it gives the worker's run: status goes
// to the progress window, run errors to message boxes owned by it, a critical script error to
// the error report window.
#pragma once

#include <windows.h>

#include "driver/run_settings.h"
#include "driver/worker.h"
#include "progress_window.h"

namespace qf::win32 {

class Win32Host : public WorkerHost {
 public:
  explicit Win32Host(ProgressView& view) : view_(view) {}

  // Replaces the status text, sends the bar its new position (waiting for the main thread to
  // take it) and has the whole progress window repainted.
  void setStatus(const char* text, int progress) override;
  void showRunError(const char* message) override;
  // Hands the worker thread over to the error report window; never returns.
  [[noreturn]] void showCriticalError(const ErrorRecord& record, WorkingBuffer& buffer) override;

 private:
  ProgressView& view_;
};

// What WinMain gives the worker thread; alive for the whole process.
struct WorkerStart {
  const RunSettings* settings;
  const ParseEnvironment* environment;
  ProgressView* view;
};

// The worker thread: time-critical priority, SFmpq.dll bound, the worker's run, then the end
// of the process (through the main window when the run succeeded).
DWORD WINAPI workerThread(LPVOID start);

}  // namespace qf::win32
