// Optimizer throughput on generated map scripts, against an in-process memcpy of the same bytes
// measured in the same run. Prints MB/s and the ratio of the pass's time to memcpy's; also the
// peak resident memory of the process against the script's size.
//
//   optimizer_bench [MB ...]     (default: 1 10 50)
//   optimizer_bench --script MB  writes the generated script to standard output instead, for
//                                runs of the native tool on it

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "optimizer/optimizer_pass.h"
#include "script_generator.h"

int main(int argc, char** argv) {
  if (const int code = qf::bench::writeScriptIfAsked(
          argc, argv, [](std::size_t bytes) { return qf::generateMapScript(bytes); });
      code >= 0) {
    return code;
  }
  const std::vector<double> sizes = qf::bench::sizesFromArguments(argc, argv);

  qf::bench::ProcessorRota rota;
  rota.describe();
  std::printf("%8s %12s %12s %10s %18s %10s %12s %12s\n", "MB", "pass MB/s", "memcpy MB/s", "ratio",
              "compaction ratio", "kept %", "page faults", "peak RSS MB");
  for (double megabytes : sizes) {
    const std::string script = qf::generateMapScript(static_cast<std::size_t>(megabytes * 1e6));
    const double mb = script.size() / 1e6;
    constexpr int kRuns = 5;
    double best = 1e9, bestCopy = 1e9, bestCompaction = 1e9;
    std::uint32_t resultLength = 0;
    long faults = 0;  // in the best run of the pass
    std::vector<char> copy(script.size());
    for (int run = 0; run < kRuns; ++run) {
      rota.next();
      qf::WorkingBuffer buffer;
      if (!qf::bench::loadScript(buffer, script)) return 1;
      qf::SilentStatus status;
      const long faultsBefore = qf::bench::minorFaults();
      const double start = qf::bench::threadSeconds();
      const qf::OptimizerResult result = qf::runOptimizerPass(
          buffer, static_cast<std::uint32_t>(script.size()), qf::OptimizerOptions{true}, status);
      const double seconds = qf::bench::threadSeconds() - start;
      if (seconds < best) {
        best = seconds;
        faults = qf::bench::minorFaults() - faultsBefore;
      }
      resultLength = result.length;

      // Compaction alone, on a fresh buffer.
      qf::WorkingBuffer compactionBuffer;
      if (!qf::bench::loadScript(compactionBuffer, script)) return 1;
      const double compactionStart = qf::bench::threadSeconds();
      qf::runOptimizerPass(compactionBuffer, static_cast<std::uint32_t>(script.size()),
                           qf::OptimizerOptions{false}, status);
      bestCompaction = std::min(bestCompaction, qf::bench::threadSeconds() - compactionStart);

      bestCopy = std::min(bestCopy, qf::bench::copySeconds(copy, script));
    }
    std::printf("%8.1f %12.1f %12.1f %9.1fx %17.1fx %9.1f%% %12ld %12.1f\n", mb, mb / best,
                mb / bestCopy, best / bestCopy, bestCompaction / bestCopy,
                100.0 * resultLength / script.size(), faults, qf::bench::peakResidentMegabytes());
  }
  return 0;
}
