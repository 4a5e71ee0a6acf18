// qfu_site_check: the publisher's checks of an update site with the updater's own readers
// (site_check.h), and the version blocks of built programs, for scripts/release.
//
//   qfu_site_check site FOLDER --lua V --library V --manual V [--vouched THUMBPRINTS]
//       Checks the site in FOLDER. Prints "ok FILE: ..." for what passed, "note FILE: ..." for
//       what the publisher should know and "FAIL FILE: why" for each problem; exit code 0 when
//       the site is sound, 1 when not.
//   qfu_site_check version FILE
//       Prints the fixed file version of a program ("1.4.1.5"); exit code 1 when it has none.
//
// Exit code 2: a usage error.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "updater/pe_version.h"
#include "updater/site_check.h"
#include "updater/version.h"

namespace {

constexpr int kExitSound = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

class FolderSite final : public qfu::SiteFiles {
 public:
  explicit FolderSite(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::string> read(std::string_view name) override {
    return readFile(folder_ / std::string(name));
  }

 private:
  std::filesystem::path folder_;
};

// Four numbers of at most 65535 separated by dots, and nothing else.
std::optional<qfu::Version> versionArgument(std::string_view text) {
  for (const char c : text) {
    if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  const std::optional<qfu::Version> version =
      qfu::parseVersionText(std::wstring(text.begin(), text.end()));
  if (!version || qfu::dottedVersion(*version) != text) return std::nullopt;
  for (const std::uint32_t field :
       {version->major, version->minor, version->build, version->revision}) {
    if (field > 65535) return std::nullopt;
  }
  return version;
}

int usage() {
  std::fprintf(stderr,
               "usage: qfu_site_check site FOLDER --lua V --library V --manual V "
               "[--vouched THUMBPRINTS]\n"
               "       qfu_site_check version FILE\n");
  return kExitUsage;
}

int checkSite(int argc, char** argv) {
  if (argc != 9 && argc != 11) return usage();
  std::optional<qfu::Version> lua, library, manual;
  std::string vouched;
  for (int at = 3; at + 1 < argc; at += 2) {
    const std::string_view option = argv[at];
    if (option == "--vouched") {
      vouched = argv[at + 1];
      continue;
    }
    std::optional<qfu::Version>* slot = option == "--lua"       ? &lua
                                        : option == "--library" ? &library
                                        : option == "--manual"  ? &manual
                                                                : nullptr;
    if (slot == nullptr || slot->has_value()) return usage();
    *slot = versionArgument(argv[at + 1]);
    if (!*slot) {
      std::fprintf(stderr, "qfu_site_check: %s %s is no version of four numbers up to 65535\n",
                   argv[at], argv[at + 1]);
      return kExitUsage;
    }
  }
  if (!lua || !library || !manual) return usage();
  FolderSite site(argv[2]);
  const qfu::SiteCheckReport report = qfu::checkSite(site, {*lua, *library, *manual, vouched});
  for (const std::string& fact : report.facts) std::printf("ok %s\n", fact.c_str());
  for (const std::string& note : report.notes) std::printf("note %s\n", note.c_str());
  for (const std::string& problem : report.problems) std::printf("FAIL %s\n", problem.c_str());
  if (!report.problems.empty()) {
    std::printf("the site in %s has %zu problem(s)\n", argv[2], report.problems.size());
    return kExitProblems;
  }
  std::printf("the site in %s is sound\n", argv[2]);
  return kExitSound;
}

int printVersion(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::optional<std::string> image = readFile(argv[2]);
  if (!image) {
    std::fprintf(stderr, "qfu_site_check: cannot read %s\n", argv[2]);
    return kExitProblems;
  }
  const qfu::Version version = qfu::fixedFileVersionOf(*image);
  if (version == qfu::Version{}) {
    std::fprintf(stderr, "qfu_site_check: %s has no version block\n", argv[2]);
    return kExitProblems;
  }
  std::printf("%s\n", qfu::dottedVersion(version).c_str());
  return kExitSound;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "site") return checkSite(argc, argv);
  if (command == "version") return printVersion(argc, argv);
  return usage();
}
