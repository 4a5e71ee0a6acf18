/*
 * Checks what ConsoleHost writes into a temporary file: plain percentage lines when not a
 * terminal, a carriage-return bar on a terminal that is ended before an error, and nothing for
 * statuses in quiet mode. Each host lives in an inner block, so its destructor, which ends any
 * bar, runs before written reads the file back.
 */
#include "driver/cli/console_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qf {
namespace {

// Everything a host wrote to its stream.
std::string written(std::FILE* file) {
  std::fflush(file);
  // Writing left the position at the end, so the file is rewound before it is read from its start.
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  // written closes the file, so each test may call it only once.
  std::fclose(file);
  return text;
}

TEST(ConsoleHost, PlainLinesWhenNotATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ConsoleHost host(file, false, "map.w3x");
    host.setStatus(kStatusOptimizePreparing, kProgressOptimizePreparing);
    host.setStatus(kStatusOptimizeSuccess, kProgressOptimizeSuccess);
    host.showRunError("Error: cannot open archive");
  }
  EXPECT_EQ(written(file),
            " 16% Optimization: preparing...\n"
            "100% Optimization: success!\n"
            "map.w3x: Error: cannot open archive\n");
}

TEST(ConsoleHost, ABarRedrawnInPlaceOnATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ConsoleHost host(file, true, "map.w3x");
    host.setStatus(kStatusParseProcessing, kProgressParseProcessing);
    host.showRunError("Error: cannot find war3map.j");
  }
  const std::string text = written(file);
  // rfind with position 0 only matches at the start, so this checks that the output begins with
  // the bar.
  EXPECT_EQ(text.rfind("\r[####", 0), 0u) << text;
  EXPECT_NE(text.find("  16% Parsing: processing..."), std::string::npos) << text;
  // The bar's line is ended before the error, so the message stands on a line of its own.
  EXPECT_NE(text.find("\nmap.w3x: Error: cannot find war3map.j\n"), std::string::npos) << text;
}

TEST(ConsoleHost, QuietShowsErrorsOnly) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ConsoleHost host(file, true, "x.j", true);
    host.setStatus(kStatusParseProcessing, kProgressParseProcessing);
  }
  // Quiet drops the status, and since no bar was drawn, the destructor adds no newline either.
  EXPECT_EQ(written(file), "");
}

}  // namespace
}  // namespace qf
