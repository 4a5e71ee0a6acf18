/*
 * Reports a worker's progress, errors and notes to a stdio stream. On a terminal, progress is a
 * bar redrawn in place with carriage returns; otherwise each status gets its own plain line. Every
 * other message, and the destructor, first calls endBar so the output starts on a fresh line.
 * Critical errors get source places only after setSources has supplied a map and files.
 */
#include "driver/cli/console_host.h"

#include "driver/cli/diagnostic.h"
#include "driver/readable_text.h"

namespace qf {

ConsoleHost::ConsoleHost(std::FILE* out, bool terminal, std::string inputName, bool quiet)
    : out_(out), terminal_(terminal), quiet_(quiet), inputName_(std::move(inputName)) {}

ConsoleHost::~ConsoleHost() { endBar(); }

void ConsoleHost::endBar() {
  if (barShown_) std::fputc('\n', out_);
  barShown_ = false;
}

void ConsoleHost::setStatus(const char* text, int progress) {
  if (quiet_) return;
  if (!terminal_) {
    std::fprintf(out_, "%3d%% %s\n", progress, text);
    return;
  }
  constexpr int kBarWidth = 30;
  // With the 30-cell bar, progress 16 fills 16 * 30 / 100 = 4 cells, and the other 26 are padded
  // with spaces.
  const int filled = progress * kBarWidth / 100;
  // The carriage return redraws over the previous bar, and padding the text to 40 columns blanks
  // the tail of a longer earlier status.
  std::fprintf(out_, "\r[%.*s%*s] %3d%% %-40s", filled, "##############################",
               kBarWidth - filled, "", progress, text);
  std::fflush(out_);
  barShown_ = true;
  // Reaching 100 ends the bar's line, so later output is not appended to it.
  if (progress >= 100) endBar();
}

void ConsoleHost::showRunError(const char* message) {
  endBar();
  std::fprintf(out_, "%s: %s\n", inputName_.c_str(), message);
}

void ConsoleHost::showNote(const std::string& note) {
  if (notesHidden_) return;
  endBar();
  std::fprintf(out_, "%s: note: %s\n", inputName_.c_str(), note.c_str());
}

void ConsoleHost::showCriticalError(const ErrorRecord& record, WorkingBuffer& buffer) {
  endBar();
  // The source places are read from the texts as the phases left them, before the shown text
  // is made readable in place.
  std::vector<SourceDiagnosis> places;
  if (map_ && files_) {
    // completeMap_ runs before the lookup, so the map is complete when diagnoseRecord reads it.
    if (completeMap_) completeMap_();
    places = diagnoseRecord(record, buffer.data(), *map_, *files_);
  }
  if (record.displayStart < buffer.size()) renderReadable(buffer.at(record.displayStart));
  const std::string text = formatDiagnostic(record, buffer.data(), inputName_, places);
  std::fputs(text.c_str(), out_);
}

}  // namespace qf
