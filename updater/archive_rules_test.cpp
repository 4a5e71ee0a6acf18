/*
 * Checks decideEntry and the two name classes against tables of names. Each row of the first table
 * gives an archive kind and an entry name, and either the target expected or the skip reason
 * expected. A loop runs decideEntry on each row and compares both fields. The second table gives a
 * name with the answers of isActiveFileName and isPackageFileName, which judge only its last part.
 */
#include "updater/archive_rules.h"

#include <gtest/gtest.h>

#include "updater/zip_test_support.h"

namespace qfu {
namespace {

using zip_testing::narrow;

// Turns a kind into a word for the failure label. "?" covers a value outside the three kinds.
const wchar_t* kindName(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kLibrary:
      return L"library";
    case ArchiveKind::kManual:
      return L"manual";
    case ArchiveKind::kTranslator:
      return L"translator";
  }
  return L"?";
}

// Each text must match, character for character, the reason decideEntry returns, because the rows
// compare reasons with EXPECT_EQ. A change of wording there must be copied here.
constexpr wchar_t kOutsideLib[] = L"outside lib/";
constexpr wchar_t kInLibrary[] = L"inside the library folder";
constexpr wchar_t kPackageName[] = L"named like a file of the package";
constexpr wchar_t kActive[] = L"a program or settings file";
constexpr wchar_t kShortName[] = L"may be the short name of another file";
constexpr wchar_t kNotTranslator[] = L"not Quillforge.exe";
constexpr wchar_t kDevice[] = L"a Windows device name";

// The library rows keep the entry name exactly as given. For "lib./common.j" the target stays
// "lib./common.j" even though the canonical first part is "lib". Only the comparison is folded and
// trimmed.
TEST(ArchiveRules, EachKindWritesOnlyWhatItIsFor) {
  struct Case {
    ArchiveKind kind;
    const wchar_t* name;
    const wchar_t* target;  // null when the entry is skipped
    const wchar_t* reason;  // why, when it is
  };
  // Short local names keep each row of the table on one line.
  constexpr ArchiveKind kLibrary = ArchiveKind::kLibrary;
  constexpr ArchiveKind kManual = ArchiveKind::kManual;
  constexpr ArchiveKind kTranslator = ArchiveKind::kTranslator;
  // Order decides which reason a row expects. The device test runs before any kind's own rule, so
  // "lib/con.j" gets kDevice in a library archive. In a manual, each part is tested for a package
  // name, then an active extension, then a short name. So "Quillforge.exe" expects kPackageName
  // even though ".exe" is active too. "com10.txt" is kept because its base "com10" has five
  // letters. "tilde~notes.txt" is kept because its tilde is followed by a letter, not a digit.
  const Case cases[] = {
      {kLibrary, L"lib/", L"lib/", nullptr},
      {kLibrary, L"lib/common.j", L"lib/common.j", nullptr},
      {kLibrary, L"LIB/Sub/Deep.j", L"LIB/Sub/Deep.j", nullptr},
      {kLibrary, L"lib/helper.dll", L"lib/helper.dll", nullptr},
      {kLibrary, L"lib./common.j", L"lib./common.j", nullptr},  // Windows opens lib\common.j
      {kLibrary, L"lib", nullptr, kOutsideLib},                 // a file in the package folder
      {kLibrary, L"readme.txt", nullptr, kOutsideLib},
      {kLibrary, L"library/common.j", nullptr, kOutsideLib},
      {kLibrary, L"docs/lib/common.j", nullptr, kOutsideLib},
      {kLibrary, L"QFupdate.exe", nullptr, kOutsideLib},
      {kLibrary, L"lib/con.j", nullptr, kDevice},

      {kManual, L"index.html", L"index.html", nullptr},
      {kManual, L"docs/", L"docs/", nullptr},
      {kManual, L"docs/images/logo.png", L"docs/images/logo.png", nullptr},
      {kManual, L"docs/lib/page.html", L"docs/lib/page.html", nullptr},
      {kManual, L"com10.txt", L"com10.txt", nullptr},
      {kManual, L"console.txt", L"console.txt", nullptr},
      {kManual, L"nul_device.txt", L"nul_device.txt", nullptr},
      {kManual, L"tilde~notes.txt", L"tilde~notes.txt", nullptr},
      {kManual, L"setup.exe", nullptr, kActive},
      {kManual, L"Setup.EXE. ", nullptr, kActive},
      {kManual, L"readme.txt.exe", nullptr, kActive},
      {kManual, L"version.dll", nullptr, kActive},
      {kManual, L"desktop.ini", nullptr, kActive},
      {kManual, L"autorun.inf", nullptr, kActive},
      {kManual, L"tools/run.ps1", nullptr, kActive},
      {kManual, L"QFupdate.exe.manifest", nullptr, kActive},
      {kManual, L"QFupdate.exe.local/x.txt", nullptr, kActive},
      {kManual, L"QFUPDATE.EXE.LOCAL. /x.txt", nullptr, kActive},
      {kManual, L"QFupdate.exe.local\\x.txt", nullptr, kActive},
      {kManual, L"docs\\setup.exe", nullptr, kActive},
      {kManual, L"setup.\u0131ni", nullptr, kActive},  // dotless i: NTFS reads setup.ini
      {kManual, L"notes.j\u017F", nullptr, kActive},   // long s: notes.js
      {kManual, L"installation.ini", nullptr, kPackageName},
      {kManual, L"docs/Installation.INI", nullptr, kPackageName},
      {kManual, L"Quillforge.exe", nullptr, kPackageName},
      {kManual, L"update.dat", nullptr, kPackageName},
      {kManual, L"update.dat/page.html", nullptr, kPackageName},
      {kManual, L"manual-en.zip", nullptr, kPackageName},
      {kManual, L"Krell_Quillforge_v01020304_exe.zip", nullptr, kPackageName},
      {kManual, L"~QFupdate-unpacking.tmp", nullptr, kPackageName},
      {kManual, L"QFupdate.log ", nullptr, kPackageName},
      {kManual, L"QFUPDA~1.LOG", nullptr, kShortName},
      {kManual, L"MANUAL~2/page.html", nullptr, kShortName},
      {kManual, L"lib/x", nullptr, kInLibrary},
      {kManual, L"lib/", nullptr, kInLibrary},
      {kManual, L"Lib", nullptr, kInLibrary},
      {kManual, L"LIB./page.html", nullptr, kInLibrary},
      {kManual, L"lib /page.html", nullptr, kInLibrary},
      {kManual, L"con", nullptr, kDevice},
      {kManual, L"CON.txt", nullptr, kDevice},
      {kManual, L"nul.tar.gz", nullptr, kDevice},
      {kManual, L"aux .html", nullptr, kDevice},
      {kManual, L"Prn", nullptr, kDevice},
      {kManual, L"docs/COM1/page.html", nullptr, kDevice},
      {kManual, L"lpt9.html", nullptr, kDevice},
      {kManual, L"com0.txt", nullptr, kDevice},
      {kManual, L"com\u00B9.txt", nullptr, kDevice},
      {kManual, L"CONOUT$", nullptr, kDevice},

      {kTranslator, L"Quillforge.exe", kStagedTranslatorName, nullptr},
      {kTranslator, L"QUILLFORGE.exe", kStagedTranslatorName, nullptr},
      {kTranslator, L"Quillforge.exe. ", kStagedTranslatorName, nullptr},
      {kTranslator, L"Quillforge.exe/", nullptr, kNotTranslator},
      {kTranslator, L"docs/Quillforge.exe", nullptr, kNotTranslator},
      {kTranslator, L"sub/Quillforge.exe", nullptr, kNotTranslator},
      {kTranslator, L"sub\\Quillforge.exe", nullptr, kNotTranslator},
      {kTranslator, L"Quillforge.exe.new", nullptr, kNotTranslator},
      {kTranslator, L"QFupdate.exe", nullptr, kNotTranslator},
      {kTranslator, L"SFmpq.dll", nullptr, kNotTranslator},
      {kTranslator, L"readme.txt", nullptr, kNotTranslator},
      {kTranslator, L"", nullptr, kNotTranslator},
      {kTranslator, L"nul", nullptr, kDevice},
  };
  // SCOPED_TRACE labels any failure with the kind and the name, so a wrong row can be found in the
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(std::wstring(kindName(c.kind)) + L" \"" + c.name + L"\""));
    const EntryDecision decision = decideEntry(c.kind, c.name);
    // A kept entry must also carry an empty reason. A skipped one must carry no target at all, not
    // just an empty one.
    if (c.target != nullptr) {
      EXPECT_EQ(decision.target, std::wstring(c.target));
      EXPECT_EQ(decision.reason, L"");
    } else {
      EXPECT_EQ(decision.target, std::nullopt);
      EXPECT_EQ(decision.reason, c.reason);
    }
  }
}

// Only the last part counts. "setup.exe/page.html" is judged as "page.html" and is neither class.
// "installation.ini/" loses its closing slash, so its last part is both active (".ini") and a
// package file. "x.LOCAL. . " trims to "x.local".
TEST(ArchiveRules, FileNameClassesLookAtTheLastPartAsWindowsOpensIt) {
  struct Case {
    const wchar_t* name;
    bool active;
    bool package;
  };
  const Case cases[] = {
      {L"page.html", false, false},           {L"docs/setup.exe", true, false},
      {L"setup.exe/page.html", false, false}, {L"x.LOCAL. . ", true, false},
      {L"sub/SFMPQ.DLL ", true, true},        {L"SFmpq.dll.txt", false, false},
      {L"update.new", false, true},           {L"docs/manual-ru.zip", false, true},
      {L"manual.zip", false, false},          {L"docs/", false, false},
      {L"installation.ini/", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    EXPECT_EQ(isActiveFileName(c.name), c.active);
    EXPECT_EQ(isPackageFileName(c.name), c.package);
  }
}

}  // namespace
}  // namespace qfu
