// Parse phase 1 throughput on generated Krell scripts, against an in-process memcpy of the same
// bytes measured in the same run, both in processor time of the thread, best of nine. Prints
// MB/s and the ratio of the phase's time to memcpy's.
//
//   preprocess_bench [MB ...]     (default: 1 10 50)
//   preprocess_bench --script MB  (writes the script of that size instead)
//
// The script has what Krell map scripts have: brace blocks, conditional directives, line and
// block comments, strings, rawcode literals, hex prefixes, semicolons, debug lines, a text macro
// and its calls, indentation and CR LF line ends.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/error_record.h"
#include "parse/parse_pass.h"
#include "preprocessor/scanner.h"

namespace {

void appendFunction(std::string& script, unsigned number) {
  const std::string n = std::to_string(number);
  script += "// Function " + n + ": adds up its arguments and reports what it did\r\n";
  script += "function Compute" + n + " takes integer a, real b returns integer\r\n";
  script += "    local integer x = 'A" + std::string(1, static_cast<char>('A' + number % 26)) +
            "0" + std::string(1, static_cast<char>('0' + number % 10)) + "'  // unit type\r\n";
  script += "    local string s = \"value of x: \" + I2S(a)\r\n";
  script += "    /* a block comment\r\n       over two lines */\r\n";
  script += "    if (a > 0 && b < 1.5) {\r\n";
  script += "        set x = x + -1\r\n";
  script += "        call DisplayTextToPlayer(GetLocalPlayer(), 0, 0, s + \"!\")\r\n";
  script += "    } else {\r\n";
  script += "        set x = x * 2; set a = a - $FF\r\n";
  script += "    }\r\n";
  script += "#if DEBUG_LEVEL > 1\r\n";
  script += "    debug call BJDebugMsg(\"Compute" + n + "\")\r\n";
  script += "#endif\r\n";
  script += "    return x + Compute" + std::to_string(number / 2) + "(a - 1, b)\r\n";
  script += "endfunction\r\n\r\n";
}

std::string generateKrellScript(std::size_t targetBytes) {
  std::string script;
  script.reserve(targetBytes + 4096);
  script +=
      "//! textmacro FIELD takes NAME, TYPE\r\n"
      "    $TYPE$ array field_$NAME$\r\n"
      "    function Get_$NAME$ takes integer i returns $TYPE$ {\r\n"
      "        return field_$NAME$[i]\r\n"
      "    }\r\n"
      "//! endtextmacro\r\n\r\n";
  for (unsigned number = 0; script.size() < targetBytes; ++number) {
    appendFunction(script, number);
    if (number % 64 == 0)
      script += "//! runtextmacro FIELD(\"f" + std::to_string(number) + "\", \"integer\")\r\n";
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = qf::bench::writeScriptIfAsked(argc, argv, generateKrellScript); code >= 0) {
    return code;
  }
  const std::vector<double> sizes = qf::bench::sizesFromArguments(argc, argv);

  qf::bench::ProcessorRota rota;
  rota.describe();
  std::printf("%8s %12s %12s %10s %10s\n", "MB", "phase MB/s", "memcpy MB/s", "ratio", "text 1 %");
  for (const double megabytes : sizes) {
    const std::string script = generateKrellScript(static_cast<std::size_t>(megabytes * 1e6));
    const double mb = script.size() / 1e6;
    constexpr int kRuns = 9;  // best of several: the machine may be shared
    double best = 1e9;
    double bestCopy = 1e9;
    std::uint32_t textLength = 0;
    std::vector<char> copy(script.size());
    for (int run = 0; run < kRuns; ++run) {
      rota.next();
      // A fresh buffer each time: the phase rewrites parts of the script ahead of its scan.
      qf::WorkingBuffer buffer;
      if (!qf::bench::loadScript(buffer, script)) return 1;
      qf::SilentStatus status;
      qf::ParseEnvironment environment;
      qf::RegionTable regions;
      qf::KeywordLines keywordLines;  // listed as the pass lists them
      const double start = qf::bench::threadSeconds();
      try {
        const qf::Text1 text = qf::runPreprocessor(
            buffer, 0, static_cast<std::uint32_t>(script.size()), qf::PreprocessorSettings{},
            environment, status, regions, &keywordLines);
        textLength = text.end - text.start;
      } catch (const qf::CriticalError& error) {
        std::fprintf(stderr, "the generated script is refused: %s\n", error.what());
        return 1;
      }
      best = std::min(best, qf::bench::threadSeconds() - start);

      bestCopy = std::min(bestCopy, qf::bench::copySeconds(copy, script));
    }
    std::printf("%8.1f %12.1f %12.1f %9.1fx %9.1f%%\n", mb, mb / best, mb / bestCopy,
                best / bestCopy, 100.0 * textLength / script.size());
  }
  return 0;
}
