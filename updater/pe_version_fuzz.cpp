// libFuzzer entry: the PE version reader over arbitrary bytes. Built apart from the tests by
// scripts/fuzz. An input whose first byte is even is read as it is; one whose first byte is odd
// is a list of patches (a 4-byte offset and a byte) applied to a valid image with a version
// block, a string-file block and a string table, so the fuzzer reaches the deep structures
// without a corpus. Besides the sanitizers' findings, a broken invariant stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "updater/bytes.h"
#include "updater/pe_test_support.h"
#include "updater/pe_version.h"

namespace {

const std::string& validImage() {
  static const std::string image = [] {
    qfu::testing::PeImageContents contents;
    contents.fileVersion = qfu::Version{1, 4, 1, 5};
    contents.stringBlocks = {{L"040904E4", {{L"LuaVersion", L"1.2.3.4"}, {L"FileVersion", L"x"}}}};
    contents.stringTable = {{101, L"Krell is up to date."},
                            {228, L"\u041e\u0442\u043c\u0435\u043d\u0430"}};
    return qfu::testing::buildPeWithVersion(contents);
  }();
  return image;
}

void fail(const char* what) {
  std::fputs(what, stderr);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string image;
  if (size > 0 && (data[0] & 1) != 0) {
    image = validImage();
    for (std::size_t at = 1; at + 5 <= size; at += 5) {
      const std::uint32_t offset = qfu::littleEndian32(data + at);
      image[offset % image.size()] = static_cast<char>(data[at + 4]);
    }
  } else {
    image.assign(reinterpret_cast<const char*>(data), size);
  }
  // An exact-size copy on the heap, so AddressSanitizer sees any read past the end.
  const std::unique_ptr<char[]> bytes(new char[image.size()]);
  image.copy(bytes.get(), image.size());
  const std::string_view view(bytes.get(), image.size());

  qfu::fixedFileVersionOf(view);
  const auto lua = qfu::versionStringOf(view, L"040904E4", L"LuaVersion");
  if (lua && lua->size() > image.size()) fail("a value longer than the image\n");
  for (const auto& [id, text] : qfu::stringTableOf(view)) {
    // Block ids are 16-bit, 16 strings each; an empty string is no entry.
    if (id >= 0x10000u * 16 || text.empty()) fail("a string-table entry that cannot be\n");
  }
  return 0;
}
