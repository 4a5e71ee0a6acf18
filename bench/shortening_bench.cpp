// Name shortening's cost: the optimizer pass with --shorten-names against the pass alone, on the
// corpus's real Darky map script and on generated map scripts. Prints the best of several runs
// of each (processor time of the thread), their ratio, the heap allocations the shortening run
// made (the tables come from the working buffer; the allocations are the name map's and the
// notes', a handful whatever the script's size) and the sizes.
//
//   shortening_bench [MB ...]     (default: 50)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "optimizer/optimizer_pass.h"
#include "script_generator.h"

namespace {

std::atomic<long> heapAllocations{0};

struct Measure {
  double seconds = 1e9;
  std::uint32_t length = 0;
  long allocations = 0;
};

// The best of kRuns runs of the pass over `script`, on a fresh working buffer each.
Measure measure(const std::string& script, bool shortenNames, qf::bench::ProcessorRota& rota) {
  constexpr int kRuns = 7;
  Measure best;
  for (int run = 0; run < kRuns; ++run) {
    rota.next();
    qf::WorkingBuffer buffer;
    if (!qf::bench::loadScript(buffer, script)) std::exit(1);
    qf::SilentStatus status;
    std::string nameMap;
    qf::OptimizerOptions options;
    options.shortenNames = shortenNames;
    options.nameMap = shortenNames ? &nameMap : nullptr;
    const long allocationsBefore = heapAllocations.load();
    const double start = qf::bench::threadSeconds();
    const qf::OptimizerResult result =
        qf::runOptimizerPass(buffer, static_cast<std::uint32_t>(script.size()), options, status);
    const double seconds = qf::bench::threadSeconds() - start;
    best.allocations = heapAllocations.load() - allocationsBefore;
    if (seconds < best.seconds) best.seconds = seconds;
    best.length = result.length;
  }
  return best;
}

void report(const char* name, const std::string& script, qf::bench::ProcessorRota& rota) {
  const Measure alone = measure(script, false, rota);
  const Measure shortened = measure(script, true, rota);
  std::printf("%-22s %8.2f %10.2f %10.2f %8.2fx %12ld %11u %11u\n", name, script.size() / 1e6,
              alone.seconds * 1e3, shortened.seconds * 1e3, shortened.seconds / alone.seconds,
              shortened.allocations, alone.length, shortened.length);
}

}  // namespace

void* operator new(std::size_t size) {
  heapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

int main(int argc, char** argv) {
  std::vector<double> sizes;
  for (int index = 1; index < argc; ++index) sizes.push_back(std::atof(argv[index]));
  if (sizes.empty()) sizes = {50};

  qf::bench::ProcessorRota rota;
  rota.describe();
  std::printf("%-22s %8s %10s %10s %9s %12s %11s %11s\n", "script", "MB", "alone ms", "shorten ms",
              "ratio", "allocations", "alone B", "shortened B");
  const std::filesystem::path darky =
      std::filesystem::path(QF_CORPUS_DIR) / "jass" / "maps" / "hups900199_Darky.j";
  std::ifstream in(darky, std::ios::binary);
  if (in) {
    std::stringstream contents;
    contents << in.rdbuf();
    report("Darky (corpus)", contents.str(), rota);
  } else {
    std::printf("%s: not found, skipped\n", darky.string().c_str());
  }
  for (const double megabytes : sizes) {
    const std::string script = qf::generateMapScript(static_cast<std::size_t>(megabytes * 1e6));
    char name[32];
    std::snprintf(name, sizeof name, "generated %.0f MB", megabytes);
    report(name, script, rota);
  }
  return 0;
}
