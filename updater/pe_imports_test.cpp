/*
 * Tests importedDllsOf on images written here and on the built programs. buildImage writes a PE32
 * or PE32+ image with one section holding the import list, the delay-load list and then the names.
 * The read cases check that the names come back in list order, and each damage case spoils one
 * part of an intact image and requires nullopt. The parameterized suite reads the updater and
 * self-delete programs of the Windows builds and requires each imported DLL to be one the loader
 * takes from the system.
 */
#include "updater/pe_imports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/pe_test_support.h"

namespace qfu {
namespace {

using ::qfu::testing::put16;
using ::qfu::testing::put32;

// --- Images made here: headers and one ".idata" section with the two lists and the names ---

constexpr std::size_t kPeHeaderOffset = 0x80;
// 0x98: past the 4-byte PE signature and the 20-byte file header.
constexpr std::size_t kOptionalHeaderOffset = kPeHeaderOffset + 4 + 20;
// Mapped at RVA 0x3000 but stored at offset 0x400, so taking an RVA for a file offset fails; the
// section ends the file.
constexpr std::uint32_t kSectionRva = 0x3000;
constexpr std::uint32_t kSectionOffset = 0x400;
constexpr std::uint32_t kSectionSize = 0x400;
constexpr std::uint32_t kImageBase = 0x400000;

// An empty list leaves its data directory at RVA 0, which the reader takes as no list.
struct ImportImage {
  bool pe32Plus = false;
  std::vector<std::string> imported;
  std::vector<std::string> delayLoaded;
  bool delayByAddress = false;  // delay-load names as VAs (attributes 0), as old linkers wrote
};

// SizeOfOptionalHeader with 16 data directories; the section table follows at this distance from
// the optional header.
std::size_t optionalHeaderSize(bool pe32Plus) { return pe32Plus ? 240 : 224; }

// Offset of data directory `index` in the image.
std::size_t directoryOffset(bool pe32Plus, std::uint32_t index) {
  // Directories begin 96 bytes into a PE32 optional header and 112 into PE32+, 8 bytes each:
  // directory 13 of a PE32 image lies at 0x98 + 96 + 104 = 0x160.
  return kOptionalHeaderOffset + (pe32Plus ? 112 : 96) + 8 * index;
}

std::string buildImage(const ImportImage& contents) {
  // Zeroed, so unwritten fields are 0 and the empty descriptors that end the lists need no
  // writing.
  std::string image(kSectionOffset + kSectionSize, '\0');
  put16(image, 0, 0x5A4D);
  put32(image, 0x3C, kPeHeaderOffset);
  put32(image, kPeHeaderOffset, 0x00004550);
  put16(image, kPeHeaderOffset + 4, contents.pe32Plus ? 0x8664 : 0x14C);
  put16(image, kPeHeaderOffset + 6, 1);
  put16(image, kPeHeaderOffset + 20,
        static_cast<std::uint16_t>(optionalHeaderSize(contents.pe32Plus)));
  put16(image, kOptionalHeaderOffset, contents.pe32Plus ? 0x20B : 0x10B);
  // ImageBase: at 24 in PE32+ (a 64-bit field whose high half stays 0), at 28 in PE32, after
  // BaseOfData.
  put32(image, kOptionalHeaderOffset + (contents.pe32Plus ? 24 : 28), kImageBase);
  put32(image, kOptionalHeaderOffset + (contents.pe32Plus ? 108 : 92), 16);
  const std::size_t section = kOptionalHeaderOffset + optionalHeaderSize(contents.pe32Plus);
  image.replace(section, 6, ".idata");
  put32(image, section + 8, kSectionSize);
  put32(image, section + 12, kSectionRva);
  put32(image, section + 16, kSectionSize);
  put32(image, section + 20, kSectionOffset);

  // The lists first, each ending with an empty descriptor, then the names.
  const std::size_t imports = 0;
  // Each list gets one zero descriptor past its names as its end: two imports and no delay-loads
  // put the delay list at 60 and the names from 92.
  const std::size_t delays = imports + 20 * (contents.imported.size() + 1);
  std::size_t names = delays + 32 * (contents.delayLoaded.size() + 1);
  // Writes `name` at the next free place, its zero end already there, and returns its RVA: in that
  // example KERNEL32.dll gets 0x3000 + 92 = 0x305C and the next name starts at 105.
  const auto addName = [&](const std::string& name) {
    image.replace(kSectionOffset + names, name.size(), name);
    const auto rva = static_cast<std::uint32_t>(kSectionRva + names);
    names += name.size() + 1;
    return rva;
  };
  for (std::size_t i = 0; i < contents.imported.size(); ++i) {
    put32(image, kSectionOffset + imports + 20 * i + 12, addName(contents.imported[i]));
  }
  for (std::size_t i = 0; i < contents.delayLoaded.size(); ++i) {
    const std::size_t descriptor = kSectionOffset + delays + 32 * i;
    const std::uint32_t rva = addName(contents.delayLoaded[i]);
    // With bit 0 of the attributes set the name field holds an RVA; with it clear it holds
    // kImageBase + RVA, which the reader must subtract.
    put32(image, descriptor, contents.delayByAddress ? 0 : 1);
    put32(image, descriptor + 4, contents.delayByAddress ? kImageBase + rva : rva);
  }
  if (!contents.imported.empty()) {
    put32(image, directoryOffset(contents.pe32Plus, 1), kSectionRva + imports);
  }
  if (!contents.delayLoaded.empty()) {
    put32(image, directoryOffset(contents.pe32Plus, 13), kSectionRva + delays);
  }
  return image;
}

struct ReadCase {
  const char* what;
  ImportImage contents;
  std::vector<std::string> expected;
};

const ReadCase kReadCases[] = {
    {"PE32, imports only",
     {false, {"KERNEL32.dll", "msvcrt.dll"}, {}, false},
     {"KERNEL32.dll", "msvcrt.dll"}},
    {"PE32+, imports only",
     {true, {"KERNEL32.dll", "USER32.dll"}, {}, false},
     {"KERNEL32.dll", "USER32.dll"}},
    {"PE32, delay-loaded after the imports",
     {false, {"KERNEL32.dll"}, {"VERSION.dll"}, false},
     {"KERNEL32.dll", "VERSION.dll"}},
    {"PE32+, delay-loaded by address",
     {true, {"KERNEL32.dll"}, {"WINHTTP.dll", "crypt32.dll"}, true},
     {"KERNEL32.dll", "WINHTTP.dll", "crypt32.dll"}},
    {"nothing imported", {false, {}, {}, false}, {}},
};

// The empty case must give an empty list, not nullopt.
TEST(PeImportsTest, ReadsTheImportedAndDelayLoadedDlls) {
  for (const ReadCase& c : kReadCases) {
    const std::optional<std::vector<std::string>> names = importedDllsOf(buildImage(c.contents));
    ASSERT_TRUE(names) << c.what;
    EXPECT_EQ(*names, c.expected) << c.what;
  }
}

// Damage that must make the reader give up rather than read past the image or guess.
struct DamageCase {
  const char* what;
  void (*damage)(std::string& image);
};

const DamageCase kDamageCases[] = {
    {"no PE signature", [](std::string& image) { put32(image, kPeHeaderOffset, 0); }},
    {"unknown optional header",
     [](std::string& image) { put16(image, kOptionalHeaderOffset, 0x107); }},
    {"cut off in the headers",
     [](std::string& image) { image.resize(kOptionalHeaderOffset + 50); }},
    {"import list outside every section",
     [](std::string& image) { put32(image, directoryOffset(false, 1), 0x9000); }},
    {"name outside every section",
     [](std::string& image) { put32(image, kSectionOffset + 12, 0x9000); }},
    {"name without its end",
     [](std::string& image) {
       // Points the name at the last 4 bytes of the section, also the last of the file, and fills
       // them with letters, so no zero ends it.
       put32(image, kSectionOffset + 12, kSectionRva + kSectionSize - 4);
       image.replace(image.size() - 4, 4, "DLLS");
     }},
    {"list without its end",
     [](std::string& image) {
       // A nonzero name RVA in every 20-byte slot, each naming the zero bytes at section offset
       // 0x300 as an empty name, so no descriptor ends the list; the walk fails at 1020, where a
       // descriptor would pass the 1024-byte section.
       for (std::uint32_t at = 0; at + 20 <= kSectionSize; at += 20) {
         put32(image, kSectionOffset + at + 12, kSectionRva + 0x300);
       }
     }},
    {"section cut off by the end of the file",
     [](std::string& image) { image.resize(kSectionOffset + 16); }},
};

TEST(PeImportsTest, RefusesDamagedImages) {
  // The base image must read, or each refusal would prove nothing.
  const std::string intact = buildImage({false, {"KERNEL32.dll"}, {}, false});
  ASSERT_TRUE(importedDllsOf(intact));
  for (const DamageCase& c : kDamageCases) {
    std::string image = intact;
    c.damage(image);
    EXPECT_FALSE(importedDllsOf(image)) << c.what;
  }
}

// --- The programs the Windows builds made ---

struct BuiltProgram {
  const char* build;
  const char* path;
};

void PrintTo(const BuiltProgram& program, std::ostream* out) { *out << program.path; }

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The DLLs the loader takes from the system whatever lies beside the program: kernel32 and the
// C runtime, msvcrt or the universal runtime's api-ms-win-crt-* sets.
bool mayBeImported(const std::string& dll) {
  // Case-blind, as names keep the case written in the image ("KERNEL32.dll").
  const std::string name = lowerCase(dll);
  return name == "kernel32.dll" || name == "msvcrt.dll" ||
         (name.rfind("api-ms-win-crt-", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".dll") == 0);
}

class BuiltUpdaterImportsTest : public ::testing::TestWithParam<BuiltProgram> {
 protected:
  void SetUp() override {
    std::ifstream file(GetParam().path, std::ios::binary);
    // A missing build is skipped unless QF_REQUIRE_WINDOWS_BUILDS is 1; FAIL() returns from SetUp,
    // so the skip is then not reached.
    if (!file) {
      const char* require = std::getenv("QF_REQUIRE_WINDOWS_BUILDS");
      if (require != nullptr && std::string_view(require) == "1") {
        FAIL() << GetParam().path << " is missing; build the " << GetParam().build << " preset";
      }
      GTEST_SKIP() << GetParam().path << " is missing; build the " << GetParam().build
                   << " preset to read its imports";
    }
    image_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  std::string image_;
};

TEST_P(BuiltUpdaterImportsTest, ImportsOnlyWhatTheSystemAlwaysProvides) {
  const std::optional<std::vector<std::string>> names = importedDllsOf(image_);
  ASSERT_TRUE(names) << "the import directories cannot be read";
  // Without this check an empty or short list could pass the loop below without testing anything.
  EXPECT_TRUE(std::any_of(names->begin(), names->end(), [](const std::string& dll) {
    return lowerCase(dll) == "kernel32.dll";
  })) << "no kernel32.dll among the imports: the reader missed them";
  for (const std::string& dll : *names) {
    EXPECT_TRUE(mayBeImported(dll)) << dll << " is imported; the loader would look for it beside "
                                    << "the program first (load it from the system folder instead)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WindowsBuilds, BuiltUpdaterImportsTest,
    // Both programs that run where a hostile site may have left files: the updater and the
    // self-delete program it starts in the same folder.
    ::testing::Values(BuiltProgram{"win32", QF_WIN32_BUILD_DIR "/updater/win32/QFupdate.exe"},
                      BuiltProgram{"win64", QF_WIN64_BUILD_DIR "/updater/win32/QFupdate.exe"},
                      BuiltProgram{"win32", QF_WIN32_BUILD_DIR "/updater/selfdel/QFU_selfdel.exe"},
                      BuiltProgram{"win64", QF_WIN64_BUILD_DIR "/updater/selfdel/QFU_selfdel.exe"}),
    [](const ::testing::TestParamInfo<BuiltProgram>& info) {
      // Build plus the file name without folder and extension: QFU_selfdel.exe of the win64 build
      // gives win64QFUxselfdel.
      const std::string path = info.param.path;
      const std::size_t slash = path.rfind('/');
      std::string program = path.substr(slash + 1, path.rfind('.') - slash - 1);
      for (char& c : program) {
        if (c == '_') c = 'x';  // test names allow no underscore
      }
      return std::string(info.param.build) + program;
    });

}  // namespace
}  // namespace qfu
