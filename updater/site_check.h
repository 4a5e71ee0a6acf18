// The publisher's last look at an update site before it goes out: the site read back with the
// updater's own readers, the way an update run would meet it. scripts/release runs it (through
// qfu_site_check, site_check_main.cpp) on every site it writes, so that a release whose index,
// programs or archives the updater would refuse, or whose index names versions its programs do
// not carry, is never called done.
//
// What it holds the site to:
//   - update.new is an index of exactly six records, every field at most 65,535 (a version
//     block holds 16-bit fields, and an update run refuses an index with a larger one);
//   - the index's UpdaterVersion is QFupdate.exe's fixed file version, StableVersion the one of
//     the Quillforge.exe inside the stable translator archive, and DevelopmentVersion the one in
//     its own archive when the site holds that (a development version that differs from the
//     stable one may name an archive published earlier and already on the server);
//   - every archive the index offers passes the zip reader and the archive rules of its kind
//     with nothing skipped: lib.zip, manual-en.zip and manual-ru.zip, and the translator
//     archive, which writes Quillforge.exe and nothing else;
//   - the programs an update run fetches are there and are PE files: QFupdate.exe,
//     QFU_selfdel.exe, SFmpq.dll, and ZORpatcher.exe when the index offers lua data;
//   - the lua data, library and manual records are what the release meant them to be, and the
//     signers the updater vouches for (its version block's value "Signers") are the release's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/version.h"

namespace qfu {

// The files of a site, by their remote names ("update.new", "lib.zip").
class SiteFiles {
 public:
  virtual ~SiteFiles() = default;
  // The file's bytes; nullopt when the site has no such file.
  virtual std::optional<std::string> read(std::string_view name) = 0;
};

// What the release chose for the records that no program's version block gives.
struct ReleaseRecords {
  Version lua;
  Version library;
  Version manual;
  std::string vouchedSigners;  // QFupdate.exe's "Signers" as built; empty when it vouches for none
};

struct SiteCheckReport {
  std::vector<std::string> problems;  // "FILE: why", UTF-8; empty when the site is sound
  std::vector<std::string> facts;     // what was read and found good, "FILE: what", UTF-8
  std::vector<std::string> notes;     // what the publisher should know, "FILE: what", UTF-8
};

// Checks the site against the rules above.
SiteCheckReport checkSite(SiteFiles& site, const ReleaseRecords& records);

// The name of the translator archive for `version`: "Krell_Quillforge_v01040105_exe.zip".
std::string translatorArchiveName(const Version& version);

// The dotted text of `version`, "1.4.1.5".
std::string dottedVersion(const Version& version);

}  // namespace qfu
