// libFuzzer entry: the zip reader, and the extraction as each kind of archive, over arbitrary
// bytes. Built apart from the tests, for instance:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. updater/zip_reader_fuzz.cpp
//     updater/zip_test_support.cpp updater/zip_reader.cpp updater/extract_archive.cpp
//     updater/archive_rules.cpp -lz
// Besides the sanitizers' findings, a broken invariant stops the run: a path outside the target
// folder, a file left open, an entry read past its stated size, a file the kind does not allow
// or the report does not list, a file larger than the ratio limit allows, and a target touched
// by an archive reported as refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "updater/zip_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = qfu::zip_testing::exerciseZipBytes(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result->faults.empty()) {
    std::fputs(result->faults.c_str(), stderr);
    std::abort();
  }
  return 0;
}
