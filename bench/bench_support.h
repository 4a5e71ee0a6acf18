// What every benchmark runner shares: the sizes asked for, the clock, and a fresh working
// buffer holding the generated script.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "text/working_buffer.h"

namespace qf::bench {

// Script sizes in MB from the command line; 1, 10 and 50 when none is given.
inline std::vector<double> sizesFromArguments(int argc, char** argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 50};
  return sizes;
}

// `BENCH --script MB` asks for the generated script of MB megabytes on standard output instead
// of the benchmark, for runs of the native tool on it. Returns the exit code of writing it, or
// -1 when the arguments ask for the benchmark.
template <class Generate>
int writeScriptIfAsked(int argc, char** argv, Generate generate) {
  if (argc != 3 || std::strcmp(argv[1], "--script") != 0) return -1;
  const std::string script = generate(static_cast<std::size_t>(std::atof(argv[2]) * 1e6));
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
}

// Processor time of this thread: other work on a shared machine does not count, page faults
// taken on the fresh buffer do.
inline double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Page faults of the process so far: on some virtual machines each costs over ten microseconds.
inline long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

inline double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The baseline: one copy of the script into memory already present, taken between the runs
// of a pass as the runs are, so that it finds the caches as they do (copies one after another
// would find the script in the cache and set a bar no pass meets in use).
inline double copySeconds(std::vector<char>& copy, const std::string& script) {
  const double start = threadSeconds();
  std::memcpy(copy.data(), script.data(), script.size());
  const double seconds = threadSeconds() - start;
  // Keep the copy: a result nobody reads could be left out.
  if (copy[script.size() / 2] != script[script.size() / 2]) std::abort();
  return seconds;
}

// The processors this process may run on, taken in turn by the runs of a benchmark. On a shared
// virtual machine one processor may run wide code (several independent instructions a cycle, as
// every pass here is) at little more than half its speed for minutes at a time, while a chain of
// dependent instructions and memcpy keep theirs: its physical core is busy with work of another
// guest. A benchmark that stays on that processor reports the neighbour, not the code. Each run
// moves to the next processor, so that the best of the runs finds the one that is free.
class ProcessorRota {
 public:
  ProcessorRota() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed_)) processors_.push_back(cpu);
    }
  }
  ~ProcessorRota() {
    if (!processors_.empty()) sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  ProcessorRota(const ProcessorRota&) = delete;
  ProcessorRota& operator=(const ProcessorRota&) = delete;

  // Moves this thread to the next processor in turn; returns that processor (-1: left as is).
  int next() {
    if (processors_.size() < 2) return -1;
    const int cpu = processors_[turn_++ % processors_.size()];
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }

  // One line on the state of each processor: the rate of a loop of four independent additions,
  // in thousand million rounds a second. A processor well below the others is shared.
  void describe() {
    std::printf("wide code, G rounds/s:");
    if (processors_.size() < 2) {
      std::printf(" %.2f", wideRounds());
    } else {
      for (std::size_t index = 0; index < processors_.size(); ++index) {
        const int cpu = next();
        const double rounds = wideRounds();
        std::printf(" processor %d %.2f", cpu, rounds);
      }
    }
    std::printf("\n");
  }

 private:
  static double wideRounds() {
    constexpr std::uint64_t kRounds = 40'000'000;
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    const double start = threadSeconds();
    for (std::uint64_t round = 0; round < kRounds; ++round) {
      a += round;
      b ^= round;
      c += 3;
      d -= round;
      // Keeps the four chains in registers and the loop as written, results unused or not.
      asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
    }
    return kRounds / (threadSeconds() - start) / 1e9;
  }

  cpu_set_t allowed_;
  std::vector<int> processors_;
  std::size_t turn_ = 0;
};

// A fresh working buffer with the script at its start, as the worker leaves it for a pass.
// False, with a message, when the buffer cannot be obtained.
inline bool loadScript(WorkingBuffer& buffer, const std::string& script) {
  if (!buffer.allocate(script.size())) {
    std::fprintf(stderr, "cannot allocate the working buffer\n");
    return false;
  }
  std::memcpy(buffer.data(), script.data(), script.size());
  return true;
}

}  // namespace qf::bench
