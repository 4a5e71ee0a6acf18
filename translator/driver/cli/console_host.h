// The native tool's host: progress on standard error, a bar when it is a terminal and plain
// lines otherwise; archive errors as one line; critical errors as a diagnostic.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "driver/worker.h"
#include "parse/source_map.h"

namespace qf {

class ConsoleHost : public WorkerHost {
 public:
  // `terminal`: draw a bar redrawn in place; otherwise one line per status.
  ConsoleHost(std::FILE* out, bool terminal, std::string inputName, bool quiet = false);
  ~ConsoleHost() override;

  void setStatus(const char* text, int progress) override;
  void showRunError(const char* message) override;
  void showCriticalError(const ErrorRecord& record, WorkingBuffer& buffer) override;
  // Notes go to standard error whether progress shows or not, like warnings; --quiet hides
  // them.
  void showNote(const std::string& note) override;
  void hideNotes() { notesHidden_ = true; }

  // Where the run's texts came from: critical errors then name their source places.
  // `completeMap`, when given, runs first and fills in what the map leaves to a report (the
  // lines of text 1).
  void setSources(const SourceMap* map, SourceFiles* files,
                  std::function<void()> completeMap = nullptr) {
    map_ = map;
    files_ = files;
    completeMap_ = std::move(completeMap);
  }

 private:
  void endBar();

  std::FILE* out_;
  bool terminal_;
  bool quiet_;
  bool barShown_ = false;
  bool notesHidden_ = false;
  std::string inputName_;
  const SourceMap* map_ = nullptr;
  SourceFiles* files_ = nullptr;
  std::function<void()> completeMap_;
};

}  // namespace qf
