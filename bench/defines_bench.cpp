// Parse phases 2 and 3 (define table, expansion) on generated Krell scripts with many defines,
// against an in-process memcpy of the script measured in the same run, both in processor time of
// the thread, best of five. Phase 1 runs before each measurement and is not counted. Prints MB/s,
// the ratio of the two phases' time to memcpy's, the number of defines, and the share of phase 2.
//
//   defines_bench [MB ...]     (default: 1 10 50)
//
// The script is what a define-heavy map script looks like to the lookup: thousands of names that
// share the first byte `A` (and thousands of plain JASS words that begin with it too, which must
// be looked up and missed), overloaded names, defines whose values and arguments use further
// defines, private defines in scopes, enums, text macros, setdef lines and conditional blocks.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/error_record.h"
#include "defines/define_sweep.h"
#include "expansion/expander.h"
#include "parse/parse_pass.h"
#include "preprocessor/scanner.h"

namespace {

// Names of the generated defines; `n` picks one of `count`.
std::string valueName(unsigned n) { return "A_VALUE_" + std::to_string(n); }
std::string callName(unsigned n) { return "A_CALL_" + std::to_string(n); }
std::string sumName(unsigned n) { return "A_SUM_" + std::to_string(n); }

void appendDefines(std::string& script, unsigned count) {
  script += "enum(unit_kind)\r\n";
  for (unsigned n = 0; n < count / 8; ++n) script += "    A_KIND_" + std::to_string(n) + ",\r\n";
  script += "endenum\r\n";
  for (unsigned n = 0; n < count; ++n) {
    const std::string i = std::to_string(n);
    script += "define " + valueName(n) + " = " + i + "\r\n";
    // Overloads: no parameters, one, two.
    script += "define " + callName(n) + " = call_" + i + "()\r\n";
    script += "define " + callName(n) + "(x) = call_" + i + "(x)\r\n";
    script += "define " + callName(n) + "(x, y) = call_" + i + "(x, y)\r\n";
    // A value that uses other defines and its parameters.
    script += "define " + sumName(n) + "(a, b) = " + valueName((n * 7 + 3) % count) +
              " + a * b - " + callName((n * 5 + 1) % count) + "(a)\r\n";
  }
  script +=
      "//! textmacro A_FIELD takes NAME, TYPE\r\n"
      "    $TYPE$ array field_$NAME$\r\n"
      "    function Get_$NAME$ takes integer i returns $TYPE$ {\r\n"
      "        return field_$NAME$[i] + A_VALUE_1\r\n"
      "    }\r\n"
      "//! endtextmacro\r\n";
}

void appendFunction(std::string& script, unsigned number, unsigned count) {
  const std::string n = std::to_string(number);
  const unsigned a = number % count;
  const unsigned b = (number * 13 + 5) % count;
  const unsigned c = (number * 31 + 11) % count;
  script += "scope AScope" + n + " {\r\n";
  script += "    define private A_LOCAL = " + valueName(a) + " + 1\r\n";
  script += "    function AFunction" + n + " takes integer a returns integer {\r\n";
  script += "        local integer x = " + valueName(a) + " + A_LOCAL\r\n";
  script += "        local unit u = AddUnitToAllStock(AbilityId(\"A000\"), AllowedTarget)\r\n";
  script +=
      "        set x = " + sumName(b) + "(" + valueName(c) + ", " + callName(a) + "(1, 2))\r\n";
  script += "        call " + callName(b) + "\r\n";
  script += "        call " + callName(c) + "(x)\r\n";
  script += "        call AttachSoundToUnit(AsyncSound, u) // plain JASS words with an A\r\n";
  script += "#if A_MODE == 2\r\n";
  script += "        set x = x + A_KIND_" + std::to_string(number % (count / 8)) + "\r\n";
  script += "#else\r\n";
  script += "        set x = x - 1\r\n";
  script += "#endif\r\n";
  script += "        return x + AFunction" + std::to_string(number / 2) + "(a - 1)\r\n";
  script += "    }\r\n";
  script += "}\r\n";
  if (number % 64 == 0) {
    script += "//! runtextmacro A_FIELD(\"f" + n + "\", \"integer\")\r\n";
    script += "setdef A_MODE = " + std::to_string(number % 3) + "\r\n";
  }
}

std::string generateScript(std::size_t targetBytes, unsigned& defines) {
  defines = static_cast<unsigned>(std::clamp<std::size_t>(targetBytes / 400, 1000, 8000));
  std::string script;
  script.reserve(targetBytes + 4096);
  script += "define A_MODE = 2\r\n";
  appendDefines(script, defines);
  for (unsigned number = 0; script.size() < targetBytes; ++number) {
    appendFunction(script, number, defines);
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<double> sizes = qf::bench::sizesFromArguments(argc, argv);

  qf::bench::ProcessorRota rota;
  rota.describe();
  std::printf("%8s %10s %12s %12s %10s %10s %10s\n", "MB", "defines", "phases MB/s", "memcpy MB/s",
              "ratio", "phase 2 %", "text 2 %");
  for (const double megabytes : sizes) {
    unsigned defines = 0;
    const std::string script = generateScript(static_cast<std::size_t>(megabytes * 1e6), defines);
    const double mb = script.size() / 1e6;
    constexpr int kRuns = 5;
    double best = 1e9;
    double bestCopy = 1e9;
    double bestDefineShare = 0;  // of the best run's time, spent in phase 2
    std::uint32_t text2Length = 0;
    std::vector<char> copy(script.size());
    for (int run = 0; run < kRuns; ++run) {
      rota.next();
      qf::WorkingBuffer buffer;
      if (!qf::bench::loadScript(buffer, script)) return 1;
      qf::SilentStatus status;
      qf::ParseEnvironment environment;
      qf::RegionTable regions;
      qf::KeywordLines keywordLines;
      try {
        const qf::Text1 text1 = qf::runPreprocessor(
            buffer, 0, static_cast<std::uint32_t>(script.size()), qf::PreprocessorSettings{},
            environment, status, regions, &keywordLines);
        const double start = qf::bench::threadSeconds();
        qf::DefineTable table;
        const qf::MarkedText marked =
            qf::runDefinePhase(buffer, text1.start, text1.end, qf::PredefinedSettings{}, nullptr,
                               status, table, &keywordLines);
        const double middle = qf::bench::threadSeconds();
        const qf::ExpandedText text2 = qf::runExpansion(buffer, marked, table, nullptr, status);
        const double end = qf::bench::threadSeconds();
        if (end - start < best) {
          best = end - start;
          bestDefineShare = (middle - start) / (end - start);
        }
        text2Length = text2.end - text2.start;
      } catch (const qf::CriticalError& error) {
        std::fprintf(stderr, "the generated script is refused: %s\n", error.what());
        return 1;
      }

      bestCopy = std::min(bestCopy, qf::bench::copySeconds(copy, script));
    }
    std::printf("%8.1f %10u %12.1f %12.1f %9.1fx %9.1f%% %9.1f%%\n", mb, defines * 5 + defines / 8,
                mb / best, mb / bestCopy, best / bestCopy, 100.0 * bestDefineShare,
                100.0 * text2Length / script.size());
  }
  return 0;
}
