// The language server's diagnostics for a 10,000-line Krell script with two included files,
// measured from the change notification to the published diagnostics (one edit, then the flush
// that publishes, as the server's loop does once its input is drained), against the parse pass
// alone on the same text with the same included files. Wall time and processor time of the
// thread, median and best of the runs. Then the server's resident memory over 10,000 edits: it
// must not grow from the 1,000th edit to the 10,000th beyond a small margin (exit code 1).
//
//   lsp_bench [LINES]          (default: 10000)
//   lsp_bench --memory LINES   only the memory check, on a script of LINES lines (for ctest)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/error_record.h"
#include "driver/cli/native_environment.h"
#include "driver/lsp/document.h"
#include "driver/lsp/server.h"
#include "parse/parse_pass.h"

namespace {

using nlohmann::json;
using qf::lsp::LanguageServer;

// Keeps the last diagnostics published, and counts them.
class LastPublished : public qf::lsp::MessageSink {
 public:
  void send(const std::string& body) override {
    if (body.find("\"textDocument/publishDiagnostics\"") != std::string::npos) {
      ++published;
      last = body;
    }
  }
  std::string last;
  long published = 0;
};

const char kDefines[] =
    "#guard BENCH_DEFS\r\n"
    "define MAX_COUNT = 100\r\n"
    "define SCALE(x, f) = ((x) * (f))\r\n"
    "define STEP = 3\r\n";
const char kUtilities[] =
    "#guard BENCH_UTIL\r\n"
    "integer Clamp(integer value, integer low, integer high) {\r\n"
    "    if (value < low) {\r\n"
    "        return low\r\n"
    "    } elseif (value > high) {\r\n"
    "        return high\r\n"
    "    }\r\n"
    "    return value\r\n"
    "}\r\n";

// About `lines` lines of Krell: functions of ten lines each using the included defines.
std::string generateScript(int lines) {
  std::string script = "include \"defs.j\"\r\ninclude \"util.j\"\r\ninteger total = 0\r\n";
  for (int function = 0; lines > 3 && function < (lines - 3) / 10; ++function) {
    const std::string n = std::to_string(function);
    script += "nothing Step" + n + "(integer amount) {\r\n";
    script += "    integer local" + n + " = SCALE(amount, STEP)\r\n";
    script += "    // keeps the count within its bound\r\n";
    script += "    if (local" + n + " > MAX_COUNT) {\r\n";
    script += "        local" + n + " = Clamp(local" + n + ", 0, MAX_COUNT)\r\n";
    script += "    }\r\n";
    script += "    whilenot (local" + n + " <= 0) {\r\n";
    script += "        local" + n + "--\r\n";
    script += "    }\r\n";
    script += "    total += local" + n + "\r\n}\r\n";
  }
  return script;
}

std::string frameless(const json& message) { return message.dump(); }

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Workspace {
  std::string root;
  std::string uri;
  std::string script;
};

Workspace makeWorkspace(int lines) {
  Workspace workspace;
  char pattern[] = "/tmp/qf-lsp-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  workspace.root = pattern;
  std::filesystem::create_directory(workspace.root + "/lib");
  std::ofstream(workspace.root + "/lib/defs.j", std::ios::binary) << kDefines;
  std::ofstream(workspace.root + "/lib/util.j", std::ios::binary) << kUtilities;
  workspace.script = generateScript(lines);
  std::ofstream(workspace.root + "/main.j", std::ios::binary) << workspace.script;
  workspace.uri = qf::lsp::uriOfPath(workspace.root + "/main.j");
  return workspace;
}

void start(LanguageServer& server, const Workspace& workspace) {
  server.handleBody(frameless({{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "initialize"},
                               {"params", {{"rootUri", qf::lsp::uriOfPath(workspace.root)}}}}));
  server.handleBody(frameless({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", {}}}));
  server.handleBody(frameless({{"jsonrpc", "2.0"},
                               {"method", "textDocument/didOpen"},
                               {"params",
                                {{"textDocument",
                                  {{"uri", workspace.uri},
                                   {"version", 1},
                                   {"languageId", "krell"},
                                   {"text", workspace.script}}}}}}));
  server.flush();
}

// One edit on line 3 of the script: its total's initial value changes between 0 and 1.
void edit(LanguageServer& server, const Workspace& workspace, int version) {
  const std::string digit = version % 2 ? "1" : "0";
  server.handleBody(frameless({{"jsonrpc", "2.0"},
                               {"method", "textDocument/didChange"},
                               {"params",
                                {{"textDocument", {{"uri", workspace.uri}, {"version", version}}},
                                 {"contentChanges",
                                  {{{"range",
                                     {{"start", {{"line", 2}, {"character", 16}}},
                                      {"end", {{"line", 2}, {"character", 17}}}}},
                                    {"text", digit}}}}}}}));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int checkMemory(const Workspace& workspace, int edits) {
  LastPublished sink;
  LanguageServer server(sink, "bench");
  start(server, workspace);
  long afterThousand = 0;
  for (int version = 2; version <= edits + 1; ++version) {
    edit(server, workspace, version);
    if (version % 7 == 0) {
      // A request between the edits, as an editor sends them while the user types.
      server.handleBody(frameless({{"jsonrpc", "2.0"},
                                   {"id", version},
                                   {"method", "textDocument/hover"},
                                   {"params",
                                    {{"textDocument", {{"uri", workspace.uri}}},
                                     {"position", {{"line", 2}, {"character", 10}}}}}}));
    }
    server.flush();
    if (version == 1001) afterThousand = residentKilobytes();
  }
  const long afterAll = residentKilobytes();
  const bool clean = sink.last.find("\"diagnostics\":[]") != std::string::npos;
  // The margin: allocator pages that come and go, a twentieth, and at least 4 MB.
  const long margin = std::max<long>(4096, afterThousand / 20);
  std::printf(
      "resident memory: %ld KB after 1,000 edits, %ld KB after %d (margin %ld KB); %ld "
      "diagnostics published\n",
      afterThousand, afterAll, edits, margin, sink.published);
  if (!clean) {
    std::printf("the script's diagnostics are not empty: %s\n", sink.last.substr(0, 300).c_str());
    return 1;
  }
  if (afterAll > afterThousand + margin) {
    std::printf("the server's memory grew over the edits\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
    const Workspace workspace = makeWorkspace(std::atoi(argv[2]));
    const int code = checkMemory(workspace, 10000);
    std::filesystem::remove_all(workspace.root);
    return code;
  }
  const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
  const Workspace workspace = makeWorkspace(lines);
  std::printf("script: %d lines, %zu bytes, two included files\n", lines, workspace.script.size());

  // The parse pass alone, on the same text, with the included files read from the disk.
  qf::FileIncludeReader includes;
  qf::SystemClock clock;
  qf::ClockRandomBit random;
  qf::ParseEnvironment environment{
      &includes, &clock, &random, workspace.root + "/lib/", workspace.root + "/", '/'};
  qf::SilentStatus status;
  constexpr int kRuns = 30;
  std::vector<double> parseWall, parseThread;
  for (int run = 0; run < kRuns; ++run) {
    qf::WorkingBuffer buffer;
    const double wall = nowSeconds();
    const double thread = qf::bench::threadSeconds();
    if (!qf::bench::loadScript(buffer, workspace.script)) return 1;
    try {
      qf::runParsePhases(buffer, static_cast<std::uint32_t>(workspace.script.size()),
                         qf::ParseSettings{}, environment, status, qf::ParseStop::kAll);
    } catch (const qf::CriticalError& error) {
      std::fprintf(stderr, "the generated script is refused: %s\n", error.what());
      return 1;
    }
    parseThread.push_back(qf::bench::threadSeconds() - thread);
    parseWall.push_back(nowSeconds() - wall);
  }

  // The server: each run one edit and the flush that publishes its diagnostics.
  LastPublished sink;
  LanguageServer server(sink, "bench");
  start(server, workspace);
  std::vector<double> serverWall, serverThread;
  for (int run = 0; run < kRuns; ++run) {
    const long before = sink.published;
    const double wall = nowSeconds();
    const double thread = qf::bench::threadSeconds();
    edit(server, workspace, run + 2);
    server.flush();
    serverThread.push_back(qf::bench::threadSeconds() - thread);
    serverWall.push_back(nowSeconds() - wall);
    if (sink.published != before + 1 || sink.last.find("\"diagnostics\":[]") == std::string::npos) {
      std::fprintf(stderr, "no clean diagnostics published: %s\n",
                   sink.last.substr(0, 300).c_str());
      return 1;
    }
  }
  const auto ms = [](double seconds) { return seconds * 1000.0; };
  std::printf(
      "parse pass alone:            median %.2f ms wall, %.2f ms thread (best %.2f ms wall)\n",
      ms(median(parseWall)), ms(median(parseThread)),
      ms(*std::min_element(parseWall.begin(), parseWall.end())));
  std::printf(
      "change to diagnostics:       median %.2f ms wall, %.2f ms thread (best %.2f ms wall)\n",
      ms(median(serverWall)), ms(median(serverThread)),
      ms(*std::min_element(serverWall.begin(), serverWall.end())));
  std::printf("ratio to the parse pass:     %.2f (wall medians), %.2f (thread medians)\n",
              median(serverWall) / median(parseWall), median(serverThread) / median(parseThread));
  const int code = checkMemory(workspace, 10000);
  std::filesystem::remove_all(workspace.root);
  return code;
}
