// Optimizer throughput on generated map scripts, against an in-process memcpy of the same bytes
// measured in the same run. Prints MB/s and the ratio of the pass's time to memcpy's; also the
// peak resident memory of the process against the script's size.
//
//   optimizer_bench [MB ...]     (default: 1 10 50)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "optimizer/optimizer_pass.h"
#include "script_generator.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atof(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 50};

  std::printf("%8s %12s %12s %10s %18s %10s %12s\n", "MB", "pass MB/s", "memcpy MB/s", "ratio",
              "compaction ratio", "kept %", "peak RSS MB");
  for (double megabytes : sizes) {
    const std::string script = qf::generateMapScript(static_cast<std::size_t>(megabytes * 1e6));
    const double mb = script.size() / 1e6;
    constexpr int kRuns = 5;
    double best = 1e9, bestCopy = 1e9, bestCompaction = 1e9;
    std::uint32_t resultLength = 0;
    std::vector<char> copy(script.size());
    for (int run = 0; run < kRuns; ++run) {
      qf::WorkingBuffer buffer;
      if (!buffer.allocate(script.size())) {
        std::fprintf(stderr, "cannot allocate the working buffer\n");
        return 1;
      }
      std::memcpy(buffer.data(), script.data(), script.size());
      qf::SilentStatus status;
      const auto start = Clock::now();
      const qf::OptimizerResult result = qf::runOptimizerPass(
          buffer, static_cast<std::uint32_t>(script.size()), qf::OptimizerOptions{true}, status);
      best = std::min(best, seconds(Clock::now() - start));
      resultLength = result.length;

      // Compaction alone, on a fresh buffer.
      qf::WorkingBuffer compactionBuffer;
      if (!compactionBuffer.allocate(script.size())) return 1;
      std::memcpy(compactionBuffer.data(), script.data(), script.size());
      const auto compactionStart = Clock::now();
      qf::runOptimizerPass(compactionBuffer, static_cast<std::uint32_t>(script.size()),
                           qf::OptimizerOptions{false}, status);
      bestCompaction = std::min(bestCompaction, seconds(Clock::now() - compactionStart));

      const auto copyStart = Clock::now();
      std::memcpy(copy.data(), script.data(), script.size());
      bestCopy = std::min(bestCopy, seconds(Clock::now() - copyStart));
      if (copy[script.size() / 2] != script[script.size() / 2]) return 1;  // keep the copy
    }
    std::printf("%8.1f %12.1f %12.1f %9.1fx %17.1fx %9.1f%% %12.1f\n", mb, mb / best, mb / bestCopy,
                best / bestCopy, bestCompaction / bestCopy, 100.0 * resultLength / script.size(),
                peakResidentMegabytes());
  }
  return 0;
}
