// The whole parse pass (phases 1 to 4) on generated Krell scripts, against an in-process memcpy
// of the script measured in the same run, both in processor time of the thread, best of five.
// Prints MB/s, the ratio of the pass's time to memcpy's, the share of each phase in the best run
// (taken from the status changes the parse pass reports at each phase's start) and the size of
// text 3.
//
//   parse_bench [MB ...]     (default: 1 10 50)
//
// The script is what a map written in Krell looks like: C-like functions and methods with brace
// blocks, if / elseif / else, whilenot, do and loop blocks, increments and compound assignments
// (some with a call in an array index, some in conditions), locals declared after statements,
// loose globals, structs, a few defines, comments, indentation and CR LF line ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/error_record.h"
#include "parse/parse_pass.h"

namespace {

void appendStruct(std::string& script, const std::string& n) {
  script += "struct Wave" + n + " {\r\n";
  script += "    integer count = 0\r\n";
  script += "    real delay = 1.50, spread = 0.25\r\n";
  script += "\r\n";
  script += "    nothing add(integer amount) {\r\n";
  script += "        this.count += amount\r\n";
  script += "        if (this.count > MAX_COUNT) {\r\n";
  script += "            this.count = MAX_COUNT\r\n";
  script += "        }\r\n";
  script += "    }\r\n";
  script += "\r\n";
  script += "    real length() {\r\n";
  script += "        return this.count * this.delay + this.spread\r\n";
  script += "    }\r\n";
  script += "}\r\n\r\n";
}

void appendFunction(std::string& script, unsigned number) {
  const std::string n = std::to_string(number);
  const std::string callee = std::to_string(number / 2);
  script += "// Function " + n + ": walks its counters and reports what it did\r\n";
  script += "integer counter" + n + " = 0\r\n";
  script += "integer array values" + n + "\r\n";
  script += "real rate" + n + " = 1.5, bonus" + n + " = 0.25\r\n";
  script += "\r\n";
  script += "integer Compute" + n + "(integer a, real b) {\r\n";
  script += "    integer x = a * 2\r\n";
  script += "    string s = \"value of x: \" + I2S(a)\r\n";
  script += "    if (a > 0 && b < 1.5) {\r\n";
  script += "        x += a\r\n";
  script += "        counter" + n + "++\r\n";
  script += "    } elseif (a < -10 || !(b > 0.0)) {\r\n";
  script += "        x -= 1\r\n";
  script += "    } else {\r\n";
  script += "        x = x * 2\r\n";
  script += "    }\r\n";
  script += "    whilenot (x <= 0 || x > 1000) {\r\n";
  script += "        x--\r\n";
  script += "        a += x / 2\r\n";
  script += "    }\r\n";
  script += "    do {\r\n";
  script += "        x++\r\n";
  script += "        values" + n + "[GetRandomInt(0, 9)] += 2\r\n";
  script += "    } whilenot (x >= 10)\r\n";
  script += "    // declared after statements: a local at the top, an assignment here\r\n";
  script += "    integer late = Compute" + callee + "(a - 1, b) + x\r\n";
  script += "    real ratio = I2R(late) * rate" + n + "\r\n";
  script += "    loop {\r\n";
  script += "        exitwhen late > 100\r\n";
  script += "        late += 7\r\n";
  script += "        values" + n + "[late - late / 10 * 10] = late\r\n";
  script += "    }\r\n";
  script += "    if (counter" + n + "++ > 100) {\r\n";
  script += "        counter" + n + " = 0\r\n";
  script += "    }\r\n";
  script += "    DisplayTextToPlayer(GetLocalPlayer(), 0, 0, s + \"; late: \" + I2S(late))\r\n";
  script += "    return late + x + R2I(ratio * bonus" + n + ")\r\n";
  script += "}\r\n\r\n";
}

std::string generateKrellScript(std::size_t targetBytes) {
  std::string script;
  script.reserve(targetBytes + 4096);
  script += "// Generated Krell map script for the parse pass benchmark\r\n";
  script += "define MAX_COUNT = 500\r\n\r\n";
  for (unsigned number = 0; script.size() < targetBytes; ++number) {
    if (number % 8 == 0) appendStruct(script, std::to_string(number));
    appendFunction(script, number);
  }
  script += "//! inject main\r\n";
  script += "    call InitBlizzard()\r\n";
  script += "    integer result = Compute0(10, 1.0)\r\n";
  script += "//! endinject\r\n";
  return script;
}

// Takes the thread's clock at every status change: the pass reports each phase's status first.
class PhaseClock : public qf::StatusSink {
 public:
  struct Mark {
    const char* status;
    double seconds;
  };
  std::vector<Mark> marks;
  void setStatus(const char* text, int) override {
    marks.push_back({text, qf::bench::threadSeconds()});
  }
};

constexpr const char* kPhaseStarts[] = {qf::kStatusParseProcessing, qf::kStatusParseDefineTable,
                                        qf::kStatusParseExpansion, qf::kStatusParseSyntax};
constexpr int kPhases = 4;

// The time from the start of phase `phase` to the start of the next one (or the end).
double phaseSeconds(const PhaseClock& clock, int phase, double end) {
  double start = -1;
  double next = end;
  for (const PhaseClock::Mark& mark : clock.marks) {
    if (mark.status == kPhaseStarts[phase]) start = mark.seconds;
    if (phase + 1 < kPhases && mark.status == kPhaseStarts[phase + 1]) next = mark.seconds;
  }
  return start < 0 ? 0 : next - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = qf::bench::writeScriptIfAsked(argc, argv, generateKrellScript); code >= 0) {
    return code;
  }
  const std::vector<double> sizes = qf::bench::sizesFromArguments(argc, argv);

  qf::bench::ProcessorRota rota;
  rota.describe();
  // "with map": the pass as the native tool runs it, noting where its texts come from for error
  // reports, as a ratio to the pass without.
  std::printf("%8s %12s %12s %10s %9s %9s %9s %9s %9s %9s %12s\n", "MB", "pass MB/s", "memcpy MB/s",
              "ratio", "phase 1", "phase 2", "phase 3", "phase 4", "text 3", "with map",
              "page faults");
  for (const double megabytes : sizes) {
    const std::string script = generateKrellScript(static_cast<std::size_t>(megabytes * 1e6));
    const double mb = script.size() / 1e6;
    constexpr int kRuns = 5;
    double best = 1e9;
    double bestCopy = 1e9;
    double bestMapped = 1e9;
    double shares[kPhases] = {};  // of the best run's time
    std::uint32_t text3Length = 0;
    long faults = 0;  // in the best run of the pass
    std::vector<char> copy(script.size());
    const qf::ParseSettings settings;
    const qf::ParseEnvironment environment;
    for (int run = 0; run < kRuns; ++run) {
      rota.next();
      qf::WorkingBuffer buffer;
      if (!qf::bench::loadScript(buffer, script)) return 1;
      PhaseClock clock;
      try {
        const long faultsBefore = qf::bench::minorFaults();
        const double start = qf::bench::threadSeconds();
        const qf::ParseResult result =
            qf::runParsePhases(buffer, static_cast<std::uint32_t>(script.size()), settings,
                               environment, clock, qf::ParseStop::kAll);
        const double end = qf::bench::threadSeconds();
        if (end - start < best) {
          best = end - start;
          faults = qf::bench::minorFaults() - faultsBefore;
          for (int phase = 0; phase < kPhases; ++phase)
            shares[phase] = phaseSeconds(clock, phase, end) / best;
        }
        text3Length = result.length;
      } catch (const qf::CriticalError& error) {
        std::fprintf(stderr, "the generated script is refused: %s\n", error.what());
        return 1;
      }

      {
        qf::WorkingBuffer mappedBuffer;
        if (!qf::bench::loadScript(mappedBuffer, script)) return 1;
        qf::SourceMap map;
        map.addFile("script.j");
        qf::ParseEnvironment mapped;
        mapped.sourceMap = &map;
        PhaseClock mappedClock;
        const double start = qf::bench::threadSeconds();
        qf::runParsePhases(mappedBuffer, static_cast<std::uint32_t>(script.size()), settings,
                           mapped, mappedClock, qf::ParseStop::kAll);
        bestMapped = std::min(bestMapped, qf::bench::threadSeconds() - start);
      }

      bestCopy = std::min(bestCopy, qf::bench::copySeconds(copy, script));
    }
    std::printf("%8.1f %12.1f %12.1f %9.1fx %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.2fx %12ld\n",
                mb, mb / best, mb / bestCopy, best / bestCopy, 100.0 * shares[0], 100.0 * shares[1],
                100.0 * shares[2], 100.0 * shares[3], 100.0 * text3Length / script.size(),
                bestMapped / best, faults);
  }
  return 0;
}
