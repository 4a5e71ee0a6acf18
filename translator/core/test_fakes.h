// The fixed stand-ins for what the parse pass needs from outside (included files, the clock, the
// random bit) and a status sink that keeps what it was told, shared by every translator test and
// the fuzz target. Header-only, so that it never enters a library.
#pragma once

#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse_environment.h"
#include "core/status.h"

namespace qf::test_support {

// Files by path; every read is recorded, so tests can check the order of the places tried.
class FakeIncludeReader : public IncludeReader {
 public:
  void add(const std::string& path, std::string_view contents) {
    files_[path].assign(contents.begin(), contents.end());
  }
  // A folder, device or pipe at `path`.
  void addNotAFile(const std::string& path) { notFiles_.insert(path); }
  // `contents` for every other path that `accepts` takes.
  void addForEvery(bool (*accepts)(const std::string& path), std::string_view contents) {
    accepts_ = accepts;
    fallback_.assign(contents.begin(), contents.end());
  }
  // Every read from now on runs out of memory, as a phase's growing table would on a huge script.
  void runOutOfMemory() { outOfMemory_ = true; }

  IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) override {
    if (outOfMemory_) throw std::bad_alloc();
    attempts.push_back(path);
    if (notFiles_.count(path) != 0) return IncludeRead::kNotAFile;
    const auto file = files_.find(path);
    if (file != files_.end()) {
      contents = file->second;
      return IncludeRead::kDone;
    }
    if (accepts_ == nullptr || !accepts_(path)) return IncludeRead::kNotFound;
    contents = fallback_;
    return IncludeRead::kDone;
  }

  std::vector<std::string> attempts;  // every path asked for, in order

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::set<std::string> notFiles_;
  bool (*accepts_)(const std::string& path) = nullptr;
  std::vector<std::uint8_t> fallback_;  // what a path that accepts_ takes reads
  bool outOfMemory_ = false;
};

inline constexpr LocalTime kFixedTime{2026, 3, 5, 7, 8, 9};

class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime time = kFixedTime) : time_(time) {}
  LocalTime now() override { return time_; }

 private:
  LocalTime time_;
};

// Gives the bits of `pattern` from the lowest up, one per call, round and round.
class FixedRandomBit : public RandomBit {
 public:
  explicit FixedRandomBit(std::uint32_t pattern = 0, int length = 1)
      : pattern_(pattern), length_(length) {}
  int next() override {
    const int bit = static_cast<int>((pattern_ >> (calls_ % length_)) & 1);
    ++calls_;
    return bit;
  }

 private:
  std::uint32_t pattern_;
  int length_;
  int calls_ = 0;
};

// Keeps every status text and progress in order.
class RecordingStatus : public StatusSink {
 public:
  void setStatus(const char* text, int progress) override {
    texts.push_back(text);
    progresses.push_back(progress);
  }
  std::vector<const char*> texts;
  std::vector<int> progresses;
};

}  // namespace qf::test_support
