// Status texts and progress values shown by the host while a pass runs, and the sink that a
// pass reports them to: a contract of the core that every host implements. The texts are fixed;
// a host keeps the pointer it was given.
#pragma once

namespace qf {

inline constexpr const char kStatusPreparing[] = "Parsing: preparing...";
inline constexpr const char kStatusParseProcessing[] = "Parsing: processing...";
inline constexpr const char kStatusParseDefineTable[] = "Parsing: build Find'n'Replace table...";
inline constexpr const char kStatusParseExpansion[] = "Parsing: find'n'Replace: process...";
inline constexpr const char kStatusParseSyntax[] = "Parsing: killing Morvane...";
inline constexpr const char kStatusParseSuccess[] = "Parsing: success!";
inline constexpr const char kStatusOptimizePreparing[] = "Optimization: preparing...";
inline constexpr const char kStatusOptimizeRemoving[] = "Optimization: removing unused code...";
inline constexpr const char kStatusOptimizeSuccess[] = "Optimization: success!";

inline constexpr int kProgressParseProcessing = 16;
inline constexpr int kProgressParseDefineTable = 40;
inline constexpr int kProgressParseExpansion = 72;
inline constexpr int kProgressParseSyntax = 82;
inline constexpr int kProgressParseSuccess = 100;
inline constexpr int kProgressOptimizePreparing = 16;
inline constexpr int kProgressOptimizeRemoving = 32;
inline constexpr int kProgressOptimizeSuccess = 100;

// Where a pass reports its status. The host decides how to show it.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // `text` is one of the constants above and stays valid for the whole run.
  virtual void setStatus(const char* text, int progress) = 0;
};

// A sink that shows nothing, for tests and quiet runs.
class SilentStatus : public StatusSink {
 public:
  void setStatus(const char*, int) override {}
};

}  // namespace qf
