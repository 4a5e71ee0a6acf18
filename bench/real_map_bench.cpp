// The whole run of the native tool on real map scripts, both passes, against an in-process
// memcpy of the same bytes measured in the same run, in processor time of the thread (system
// time included: the read, the page faults of the fresh buffer and the write count), best of
// five. A run is what `quillforge optimize|parse -o OUT SCRIPT` does after its command line:
// read the file straight into a fresh working buffer, run the pass, write the result with one
// write. Also prints the peak resident memory of the process against the largest script.
//
//   real_map_bench [SCRIPT ...]     (default: the three largest scripts of the corpus's maps)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/error_record.h"
#include "core/status.h"
#include "driver/cli/native_environment.h"
#include "driver/passes.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> largestCorpusScripts(std::size_t count) {
  std::vector<fs::path> scripts;
  const fs::path folder = fs::path(QF_CORPUS_DIR) / "jass" / "maps";
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".j") scripts.push_back(entry.path());
  std::sort(scripts.begin(), scripts.end(), [](const fs::path& a, const fs::path& b) {
    return fs::file_size(a) > fs::file_size(b);
  });
  if (scripts.size() > count) scripts.resize(count);
  std::vector<std::string> names;
  for (const fs::path& path : scripts) names.push_back(path.string());
  return names;
}

// One whole run; its thread time in seconds, or a negative value when the script is refused.
double timedRun(const std::string& path, qf::Pass pass, const std::string& output) {
  qf::RunSettings settings;
  settings.pass = pass;
  qf::ParseEnvironment environment;
  qf::SilentStatus status;
  const double start = qf::bench::threadSeconds();
  qf::WorkingBuffer buffer;
  std::uint32_t size = 0;
  if (qf::readScriptIntoBuffer(path, buffer, size) != qf::ScriptReadResult::kDone) return -1;
  qf::PassResult result;
  try {
    result = qf::runPass(settings, environment, buffer, size, status);
  } catch (const qf::CriticalError&) {
    return -1;
  }
  if (result.embeddedNul) return -1;
  const int file = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) return -1;
  const bool written = qf::writeAll(file, buffer.at(result.start), result.length);
  ::close(file);
  buffer.release();
  const double seconds = qf::bench::threadSeconds() - start;
  return written ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts(argv + 1, argv + argc);
  if (scripts.empty()) scripts = largestCorpusScripts(3);
  const std::string output = (fs::temp_directory_path() / "real_map_bench.out").string();

  qf::bench::ProcessorRota rota;
  rota.describe();
  std::printf("%-32s %6s %12s %14s %12s %14s %12s\n", "script", "MB", "memcpy MB/s",
              "optimize MB/s", "ratio", "parse MB/s", "ratio");
  double largest = 0;
  for (const std::string& path : scripts) {
    std::string bytes;
    {
      qf::WorkingBuffer buffer;
      std::uint32_t size = 0;
      if (qf::readScriptIntoBuffer(path, buffer, size) != qf::ScriptReadResult::kDone) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      bytes.assign(reinterpret_cast<const char*>(buffer.data()), size);
    }
    const double mb = bytes.size() / 1e6;
    largest = std::max(largest, mb);
    constexpr int kRuns = 5;
    double bestCopy = 1e9, bestOptimize = 1e9, bestParse = 1e9;
    std::vector<char> copy(bytes.size());
    for (int run = 0; run < kRuns; ++run) {
      rota.next();
      bestCopy = std::min(bestCopy, qf::bench::copySeconds(copy, bytes));

      const double optimize = timedRun(path, qf::Pass::kOptimize, output);
      const double parse = timedRun(path, qf::Pass::kParse, output);
      bestOptimize = optimize < 0 ? -1 : std::min(bestOptimize, optimize);
      bestParse = parse < 0 ? -1 : std::min(bestParse, parse);
    }
    const std::string name = fs::path(path).filename().string();
    std::printf("%-32s %6.1f %12.1f", name.c_str(), mb, mb / bestCopy);
    for (const double best : {bestOptimize, bestParse}) {
      if (best < 0)
        std::printf(" %14s %12s", "refused", "-");
      else
        std::printf(" %14.1f %11.1fx", mb / best, best / bestCopy);
    }
    std::printf("\n");
  }
  std::printf("peak RSS %.1f MB, largest script %.1f MB\n", qf::bench::peakResidentMegabytes(),
              largest);
  std::remove(output.c_str());
  return 0;
}
