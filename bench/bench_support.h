// What every benchmark runner shares: the sizes asked for, the clock, and a fresh working
// buffer holding the generated script.
#pragma once

#include <sys/resource.h>
#include <time.h>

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
