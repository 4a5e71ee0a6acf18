// libFuzzer entry: the zip reader and the extraction over arbitrary bytes. Built apart from the
// tests, for instance:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. updater/zip_reader_fuzz.cpp
//     updater/zip_test_support.cpp updater/zip_reader.cpp updater/extract_archive.cpp -lz
// Besides the sanitizers' findings, a broken invariant (a path outside the target folder, a
// file left open, an entry read past its stated size) stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "updater/zip_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = qfu::zip_testing::ExerciseZipBytes(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result->faults.empty()) {
    std::fputs(result->faults.c_str(), stderr);
    std::abort();
  }
  return 0;
}
