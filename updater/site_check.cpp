/*
 * Checks an update site by reading each file back through the updater's own index, PE and archive
 * readers and collecting the findings in a SiteCheckReport. checkSite sets the order: the index
 * first, whose size and field ranges gate all that follows, then the release records, the
 * programs, and the archives. Checker holds the site and the report and turns each finding into a
 * "FILE: text" line among the problems, facts or notes. Archives are unpacked by ExtractArchive
 * into a MemoryTarget, which keeps each written file in a map, so the translator's program can be
 * read back without touching the disk.
 */
#include "updater/site_check.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "updater/extract_archive.h"
#include "updater/pe_version.h"
#include "updater/platform.h"
#include "updater/zip_reader.h"

namespace qfu {
namespace {

// A version block holds 16-bit fields; an update run refuses an index with a larger one.
constexpr std::uint32_t kLargestVersionField = 65535;

// The value of the updater's version block that names the signers it vouches for.
constexpr wchar_t kSignersValueName[] = L"Signers";

// The folder the archives are unpacked into, in memory; any absolute Windows folder serves.
constexpr wchar_t kUnpackFolder[] = L"C:\\Site check\\";

// Encodes each wchar_t on its own: below 0x80 as one byte, below 0x800 as two, otherwise as three;
// e.g. 0xE9 gives 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
std::string utf8(std::wstring_view text) {
  std::string out;
  for (const wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// An ExtractTarget that keeps what is written in memory, so that a checked archive's files can
// be looked at (the translator archive's program) and nothing touches the disk.
class MemoryTarget final : public ExtractTarget {
 public:
  bool createFolder(const std::wstring&) override { return true; }

  // A path created again starts empty; File keeps a reference into files_, which stays valid
  // because std::map does not move its elements when others are inserted.
  std::unique_ptr<OutputFile> createFile(const std::wstring& path) override {
    files_[path].clear();
    return std::make_unique<File>(files_[path]);
  }

  // Attributes and times are not kept; this succeeds only for a path already created.
  bool setAttributesAndTimes(const std::wstring& path, std::uint32_t, const EntryTimes&) override {
    return files_.count(path) != 0;
  }

  bool remove(const std::wstring& path) override { return files_.erase(path) != 0; }

  // Moves the bytes to the new key, replacing anything already there; false when `from` was never
  // written.
  bool rename(const std::wstring& from, const std::wstring& to) override {
    auto found = files_.find(from);
    if (found == files_.end()) return false;
    std::string bytes = std::move(found->second);
    files_.erase(found);
    files_[to] = std::move(bytes);
    return true;
  }

  // The bytes written under `name` (relative to kUnpackFolder); nullopt when none were.
  std::optional<std::string> file(std::wstring_view name) const {
    // Keys are the full paths passed to createFile, so the name is looked up under kUnpackFolder.
    const auto found = files_.find(kUnpackFolder + std::wstring(name));
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }

 private:
  class File final : public OutputFile {
   public:
    explicit File(std::string& bytes) : bytes_(bytes) {}
    bool write(const char* bytes, std::size_t length) override {
      bytes_.append(bytes, length);
      return true;
    }
    bool close() override { return true; }

   private:
    std::string& bytes_;
  };

  std::map<std::wstring, std::string> files_;
};

// Serves one checkSite call; every finding goes through problem, fact or note, prefixed with the
// file's name.
class Checker {
 public:
  Checker(SiteFiles& site, SiteCheckReport& report) : site_(site), report_(report) {}

  void problem(std::string_view file, const std::string& why) {
    report_.problems.push_back(std::string(file) + ": " + why);
  }
  void fact(std::string_view file, const std::string& what) {
    report_.facts.push_back(std::string(file) + ": " + what);
  }
  void note(std::string_view file, const std::string& what) {
    report_.notes.push_back(std::string(file) + ": " + what);
  }

  // The file's bytes; a problem when the site lacks it.
  std::optional<std::string> need(std::string_view name) {
    std::optional<std::string> bytes = site_.read(name);
    if (!bytes) problem(name, "missing");
    return bytes;
  }

  // A program the updater fetches and runs: it must be a PE file (the trust check looks at its
  // signature, which scripts/release verifies).
  void needProgram(std::string_view name) {
    const std::optional<std::string> bytes = need(name);
    if (!bytes) return;
    // Only the first two bytes are looked at; a file shorter than two bytes also counts as no
    // program.
    if (bytes->size() < 2 || bytes->compare(0, 2, "MZ") != 0) {
      problem(name, "not a program (no MZ header)");
      return;
    }
    fact(name, std::to_string(bytes->size()) + " bytes");
  }

  // Unpacks the archive `name` as `kind` in memory. Every entry must be written: an entry the
  // updater would skip is a file the user would never get. Returns the target when the archive
  // unpacked without a skipped entry.
  std::unique_ptr<MemoryTarget> unpack(std::string_view name, ArchiveKind kind) {
    const std::optional<std::string> bytes = need(name);
    if (!bytes) return nullptr;
    auto target = std::make_unique<MemoryTarget>();
    MemoryZipSource source(*bytes);
    const LatinOneNames names;
    const ExtractReport report = ExtractArchive(source, kUnpackFolder, kind, *target, names);
    // A refused archive gets a single problem carrying the updater's reason, and nothing more is
    // checked in it.
    if (!report.unpacked) {
      problem(name, "refused by the updater: " + utf8(report.refusal));
      return nullptr;
    }
    for (const SkippedEntry& skipped : report.skipped) {
      problem(name,
              "entry \"" + utf8(skipped.name) + "\" would be skipped: " + utf8(skipped.reason));
    }
    if (report.written.empty()) problem(name, "writes nothing");
    // Every skipped entry and an empty archive are each reported before giving up, so the report
    // lists all skips, not just the first.
    if (!report.skipped.empty() || report.written.empty()) return nullptr;
    fact(name, std::to_string(report.written.size()) + " entries, all unpacked");
    return target;
  }

  // The translator archive for `version`: Quillforge.exe alone, of that version.
  void checkTranslator(const Version& version, std::string_view record) {
    const std::string name = translatorArchiveName(version);
    const std::unique_ptr<MemoryTarget> target = unpack(name, ArchiveKind::kTranslator);
    if (!target) return;
    // Only kStagedTranslatorName is looked for; the translator kind's rules decide what else may
    // be written.
    const std::optional<std::string> program = target->file(kStagedTranslatorName);
    if (!program) {
      problem(name, "holds no Quillforge.exe");
      return;
    }
    // The program's fixed file version must equal the index record it was chosen by.
    const Version carried = fixedFileVersionOf(*program);
    if (carried != version) {
      problem(name, "its Quillforge.exe carries version " + dottedVersion(carried) + ", but " +
                        std::string(record) + " is " + dottedVersion(version));
      return;
    }
    fact(name, "Quillforge.exe " + dottedVersion(carried));
  }

  // Reports only a mismatch between an index record and the release's choice; a match adds no
  // fact.
  void checkRecord(std::string_view record, const Version& offered, const Version& meant) {
    if (offered != meant) {
      problem("update.new", std::string(record) + " is " + dottedVersion(offered) +
                                ", the release gave " + dottedVersion(meant));
    }
  }

 private:
  SiteFiles& site_;
  SiteCheckReport& report_;
};

// An all-zero version marks a record the index does not offer; the lua, library and manual checks
// below skip such a record.
bool isZero(const Version& version) { return version == Version{}; }

}  // namespace

std::string translatorArchiveName(const Version& version) {
  return "Krell_Quillforge_v" + utf8(FormatVersion(version, VersionFormat::kArchiveName)) +
         "_exe.zip";
}

std::string dottedVersion(const Version& version) {
  return utf8(FormatVersion(version, VersionFormat::kDotted));
}

SiteCheckReport checkSite(SiteFiles& site, const ReleaseRecords& records) {
  SiteCheckReport report;
  Checker check(site, report);

  // Without the index nothing else can be checked, so the report holds only its "missing" problem.
  const std::optional<std::string> index = check.need("update.new");
  if (!index) return report;
  // The index must be exactly kIndexSize bytes before parseIndex reads it.
  if (index->size() != kIndexSize) {
    check.problem("update.new", std::to_string(index->size()) + " bytes, not the " +
                                    std::to_string(kIndexSize) + " of six records");
    return report;
  }
  const OfferedVersions offered = parseIndex(*index);
  const std::pair<const char*, const Version*> named[] = {
      {"UpdaterVersion", &offered.updater},
      {"StableVersion", &offered.stable},
      {"DevelopmentVersion", &offered.development},
      {"LuaVersion", &offered.lua},
      {"LibVersion", &offered.library},
      {"ManVersion", &offered.manual}};
  bool fieldsFit = true;
  // Each record reports at most its first field above 65535, but every record is looked at, so all
  // of them show up at once.
  for (const auto& [record, version] : named) {
    for (const std::uint32_t field :
         {version->major, version->minor, version->build, version->revision}) {
      if (field > kLargestVersionField) {
        check.problem("update.new", std::string(record) + " has the field " +
                                        std::to_string(field) +
                                        ", above 65535: the updater "
                                        "refuses the index");
        fieldsFit = false;
        break;
      }
    }
  }
  // Versions printed from fields that do not fit would only add confusion.
  if (!fieldsFit) return report;
  std::string listed;
  for (const auto& [record, version] : named) {
    listed += (listed.empty() ? "" : ", ") + std::string(record) + " " + dottedVersion(*version);
  }
  check.fact("update.new", listed);

  check.checkRecord("LuaVersion", offered.lua, records.lua);
  check.checkRecord("LibVersion", offered.library, records.library);
  check.checkRecord("ManVersion", offered.manual, records.manual);

  // The updater's version and its vouched signers are checked independently, so a single run can
  // report both.
  if (const std::optional<std::string> updater = check.need("QFupdate.exe")) {
    const Version carried = fixedFileVersionOf(*updater);
    if (carried != offered.updater) {
      check.problem("QFupdate.exe", "carries version " + dottedVersion(carried) +
                                        ", but UpdaterVersion is " +
                                        dottedVersion(offered.updater));
    } else {
      check.fact("QFupdate.exe", "version " + dottedVersion(carried));
    }
    const std::string vouched =
        utf8(versionStringOf(*updater, kVersionStringBlock, kSignersValueName).value_or(L""));
    if (vouched != records.vouchedSigners) {
      check.problem("QFupdate.exe", "vouches for the signers \"" + vouched + "\", not \"" +
                                        records.vouchedSigners + "\"");
    } else if (!vouched.empty()) {
      check.fact("QFupdate.exe", "vouches for " + vouched);
    }
  }
  check.needProgram("QFU_selfdel.exe");
  check.needProgram("SFmpq.dll");
  // ZORpatcher.exe is required only when the index offers lua data.
  if (!isZero(offered.lua)) check.needProgram("ZORpatcher.exe");

  check.checkTranslator(offered.stable, "StableVersion");
  // When development equals stable, the stable check covers both; a different development archive
  // is checked only if this site holds it, otherwise a note and not a problem.
  if (offered.development != offered.stable) {
    if (site.read(translatorArchiveName(offered.development))) {
      check.checkTranslator(offered.development, "DevelopmentVersion");
    } else {
      check.note(translatorArchiveName(offered.development),
                 "not on this site: DevelopmentVersion " + dottedVersion(offered.development) +
                     " must name an archive already on the server");
    }
  }
  // The target unpack returns is dropped here: these archives need only unpack fully, with nothing
  // skipped.
  if (!isZero(offered.library)) check.unpack("lib.zip", ArchiveKind::kLibrary);
  if (!isZero(offered.manual)) {
    check.unpack("manual-en.zip", ArchiveKind::kManual);
    check.unpack("manual-ru.zip", ArchiveKind::kManual);
  }
  return report;
}

}  // namespace qfu
