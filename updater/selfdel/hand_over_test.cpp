/*
 * Checks the hand-over against a fake system. FakePlatform keeps files as path-to-contents pairs,
 * records every replace, start, sleep and removal in call order, and moves its clock only when the
 * hand-over sleeps or a try is given a duration. packageWith builds the package folder and lineOf
 * builds the command line the way the updater writes it. Each test feeds such a line to
 * readHandOverRequest or runHandOver and then compares the fake's records and files with what
 * should have happened. Every case builds its own fake, because the records only ever grow.
 */
#include "updater/selfdel/hand_over.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "updater/command_line.h"

namespace qfu::selfdel {
namespace {

// A package folder in memory, an updater file that stays held for a number of tries, and a
// clock that moves only when the hand-over sleeps or a try takes time.
class FakePlatform : public HandOverPlatform {
 public:
  // Every call is recorded and charged millisecondsPerTry before its outcome is chosen, so held
  // tries appear in `replaces` and use up time too. With heldTries 2, the first two calls see size
  // 1 and 2, both at most 2, and return kInUse; the third goes on. With -1, every call returns
  // kInUse.
  ReplaceResult replaceFile(const std::wstring& from, const std::wstring& to) override {
    replaces.emplace_back(from, to);
    now += millisecondsPerTry;
    if (heldTries < 0 || replaces.size() <= static_cast<std::size_t>(heldTries)) {
      return ReplaceResult::kInUse;
    }
    // The count check comes before the copy. Without it, the map's operator[] would create an
    // empty entry for a missing `from` and report a replace. AMissingSuccessorLeavesTheOldUpdater
    // relies on this kFailed.
    if (!replaceWorks || files.count(from) == 0) return ReplaceResult::kFailed;
    // The copy comes before the erase so that the bytes survive the move. The updater's path then
    // holds "new updater" and the successor's name is gone, as kReplaced promises.
    files[to] = files[from];
    files.erase(from);
    return ReplaceResult::kReplaced;
  }
  // The start is recorded even when startWorks is false, so a test can check which command line
  // was tried in both outcomes.
  bool startProgram(const std::wstring& commandLine, const std::wstring& currentFolder) override {
    started.emplace_back(commandLine, currentFolder);
    return startWorks;
  }
  void sleep(std::uint32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now += milliseconds;
  }
  std::uint64_t milliseconds() override { return now; }
  // The path is recorded whether or not it exists. The result is true only when the map held it.
  bool removeFile(const std::wstring& path) override {
    removed.push_back(path);
    return files.erase(path) == 1;
  }

  // This covers only the four records. The files map is compared separately by the caller.
  bool touchedNothing() const {
    return replaces.empty() && started.empty() && sleeps.empty() && removed.empty();
  }

  // The contents are short labels, so a test can tell the old updater from the new one after a
  // move.
  std::map<std::wstring, std::string> files;
  int heldTries = 0;                     // tries that find the updater's file held; -1: every one
  bool replaceWorks = true;              // after the held tries: false fails the replace otherwise
  bool startWorks = true;                // whether a program starts
  std::uint64_t millisecondsPerTry = 0;  // how long one try takes
  std::uint64_t now = 5000;              // not zero: the wait counts from its first try

  // The pairs are (from, to), in call order. expectTries compares the whole list, so every try
  // must name the same two paths.
  std::vector<std::pair<std::wstring, std::wstring>> replaces;  // (from, to)
  std::vector<std::pair<std::wstring, std::wstring>> started;   // (command line, folder)
  std::vector<std::uint32_t> sleeps;
  std::vector<std::wstring> removed;
};

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// This ends in a backslash, which is also the form folderOf returns: the tests expect
// folderOf(kUpdater) to equal kFolder as the started program's folder.
const std::wstring kFolder = L"C:\\Games\\Krell Tools\\";
const std::wstring kSelf = kFolder + L"QFU_selfdel.exe";
const std::wstring kUpdater = kFolder + L"QFupdate.exe";
// This is exactly the updater's path plus "_", the one successor form readHandOverRequest takes.
// The comparison is by exact characters, not by letter case.
const std::wstring kSuccessor = kUpdater + L"_";

// The command line as the updater writes it: every path quoted, one space between the parts.
std::wstring lineOf(const std::wstring& self, const std::wstring& updater,
                    const std::wstring& successor, const std::wstring& switchToken) {
  // The paths are quoted but the switch is not. A case can therefore pass "/loud /handover-failed"
  // to make five tokens, or a pair of quotes to make an empty switch.
  return L"\"" + self + L"\" \"" + updater + L"\" \"" + successor + L"\" " + switchToken;
}

// A package folder holding the old updater, its successor and this program.
FakePlatform packageWith(const std::wstring& updater) {
  // The fake is returned by value, so each case starts with empty records and the clock at 5000.
  FakePlatform fake;
  fake.files[updater] = "old updater";
  fake.files[updater + L"_"] = "new updater";
  // This program's own file is placed in the updater's folder, whatever folder the case's command
  // line names for it.
  fake.files[folderOf(updater) + L"QFU_selfdel.exe"] = "self-delete program";
  return fake;
}

// Every case must be refused both by readHandOverRequest and by runHandOver, with nothing recorded
// and no file changed.
TEST(HandOver, RefusesEveryOtherCommandLineAndTouchesNothing) {
  const std::wstring other = L"C:\\Games\\Other\\";
  struct Case {
    const char* name;
    std::wstring line;
    // This is the first check that fails, in the order readHandOverRequest runs them: count,
    // switch, then the self, updater and successor paths, then successor name, extension, itself,
    // folder. For "C:\\", the rest after the drive is empty, which makes one empty part, so
    // kIrregularPart comes before any part count. "\\\\nas\\QFupdate.exe" has two parts, fewer
    // than three, so it gets kNotAbsolute. In "\\\\?\\" the first part is "?", a forbidden
    // character. In "\\\\.\\" the first part "." ends in a dot.
    Refusal refusal;
  } cases[] = {
      {"empty", L"", Refusal::kArgumentCount},
      {"the program alone", L"\"" + kSelf + L"\"", Refusal::kArgumentCount},
      {"no switch", L"\"" + kSelf + L"\" \"" + kUpdater + L"\" \"" + kSuccessor + L"\"",
       Refusal::kArgumentCount},
      {"no successor", L"\"" + kSelf + L"\" \"" + kUpdater + L"\" /loud", Refusal::kArgumentCount},
      {"a fifth part", lineOf(kSelf, kUpdater, kSuccessor, L"/loud /handover-failed"),
       Refusal::kArgumentCount},
      {"an unquoted path with a blank",
       kSelf + L" \"" + kUpdater + L"\" \"" + kSuccessor + L"\" /loud", Refusal::kArgumentCount},
      {"switch in capitals", lineOf(kSelf, kUpdater, kSuccessor, L"/LOUD"), Refusal::kSwitch},
      {"switch without slash", lineOf(kSelf, kUpdater, kSuccessor, L"silent"), Refusal::kSwitch},
      {"another switch", lineOf(kSelf, kUpdater, kSuccessor, L"/ask"), Refusal::kSwitch},
      {"an empty switch", lineOf(kSelf, kUpdater, kSuccessor, L"\"\""), Refusal::kSwitch},
      {"the failure token as switch", lineOf(kSelf, kUpdater, kSuccessor, L"/handover-failed"),
       Refusal::kSwitch},
      {"successor in another folder", lineOf(kSelf, kUpdater, other + L"QFupdate.exe_", L"/loud"),
       Refusal::kSuccessorName},
      {"successor of another name", lineOf(kSelf, kUpdater, kUpdater + L".new", L"/loud"),
       Refusal::kSuccessorName},
      {"successor in other letter case",
       lineOf(kSelf, kUpdater, kFolder + L"QFUPDATE.EXE_", L"/loud"), Refusal::kSuccessorName},
      {"successor is the updater", lineOf(kSelf, kUpdater, kUpdater, L"/loud"),
       Refusal::kSuccessorName},
      {"successor with two underscores", lineOf(kSelf, kUpdater, kUpdater + L"__", L"/silent"),
       Refusal::kSuccessorName},
      {"relative updater", lineOf(kSelf, L"QFupdate.exe", L"QFupdate.exe_", L"/loud"),
       Refusal::kNotAbsolute},
      {"updater relative to a drive's current folder",
       lineOf(kSelf, L"C:QFupdate.exe", L"C:QFupdate.exe_", L"/loud"), Refusal::kNotAbsolute},
      {"updater relative to the current drive",
       lineOf(kSelf, L"\\Games\\QFupdate.exe", L"\\Games\\QFupdate.exe_", L"/loud"),
       Refusal::kNotAbsolute},
      {"slashes",
       lineOf(L"C:/Krell/QFU_selfdel.exe", L"C:/Krell/QFupdate.exe", L"C:/Krell/QFupdate.exe_",
              L"/loud"),
       Refusal::kNotAbsolute},
      {"a digit for a drive",
       lineOf(L"1:\\Krell\\QFU_selfdel.exe", L"1:\\Krell\\QFupdate.exe",
              L"1:\\Krell\\QFupdate.exe_", L"/loud"),
       Refusal::kNotAbsolute},
      {"a share without a file",
       lineOf(L"\\\\nas\\games\\QFU_selfdel.exe", L"\\\\nas\\QFupdate.exe",
              L"\\\\nas\\QFupdate.exe_", L"/loud"),
       Refusal::kNotAbsolute},
      {"a drive without a file", lineOf(kSelf, L"C:\\", L"C:\\_", L"/loud"),
       Refusal::kIrregularPart},
      {"updater through ..",
       lineOf(kSelf, kFolder + L"..\\Krell Tools\\QFupdate.exe",
              kFolder + L"..\\Krell Tools\\QFupdate.exe_", L"/loud"),
       Refusal::kIrregularPart},
      {"program through ..",
       lineOf(kFolder + L"..\\Krell Tools\\QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"),
       Refusal::kIrregularPart},
      {"updater through .",
       lineOf(kSelf, kFolder + L".\\QFupdate.exe", kFolder + L".\\QFupdate.exe_", L"/loud"),
       Refusal::kIrregularPart},
      {"an empty part",
       lineOf(kSelf, L"C:\\Games\\\\Krell Tools\\QFupdate.exe",
              L"C:\\Games\\\\Krell Tools\\QFupdate.exe_", L"/loud"),
       Refusal::kIrregularPart},
      {"a name ending in a dot", lineOf(kSelf, kUpdater + L".", kUpdater + L"._", L"/loud"),
       Refusal::kIrregularPart},
      {"a folder ending in a blank",
       lineOf(kSelf, L"C:\\Games\\Krell Tools \\QFupdate.exe",
              L"C:\\Games\\Krell Tools \\QFupdate.exe_", L"/loud"),
       Refusal::kIrregularPart},
      {"a device path",
       lineOf(L"\\\\.\\C:\\Krell\\QFU_selfdel.exe", L"\\\\.\\C:\\Krell\\QFupdate.exe",
              L"\\\\.\\C:\\Krell\\QFupdate.exe_", L"/loud"),
       Refusal::kIrregularPart},
      {"a path without parsing",
       lineOf(L"\\\\?\\C:\\Krell\\QFU_selfdel.exe", L"\\\\?\\C:\\Krell\\QFupdate.exe",
              L"\\\\?\\C:\\Krell\\QFupdate.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a stream", lineOf(kSelf, kUpdater + L":x.exe", kUpdater + L":x.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a bar", lineOf(kSelf, kFolder + L"QF|update.exe", kFolder + L"QF|update.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a wildcard", lineOf(kSelf, kFolder + L"QF*.exe", kFolder + L"QF*.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a quote inside",
       lineOf(kSelf, kFolder + L"QF\"update.exe", kFolder + L"QF\"update.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a control character",
       lineOf(kSelf, kFolder + L"QF\x01update.exe", kFolder + L"QF\x01update.exe_", L"/loud"),
       Refusal::kForbiddenCharacter},
      {"a forbidden character in the program's path",
       lineOf(kFolder + L"<QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"),
       Refusal::kForbiddenCharacter},
      {"updater is a library",
       lineOf(kSelf, kFolder + L"QFupdate.dll", kFolder + L"QFupdate.dll_", L"/loud"),
       Refusal::kNotAProgram},
      {"updater without extension",
       lineOf(kSelf, kFolder + L"QFupdate", kFolder + L"QFupdate_", L"/loud"),
       Refusal::kNotAProgram},
      {"updater is the program itself",
       lineOf(kSelf, kFolder + L"qfu_SELFDEL.EXE", kFolder + L"qfu_SELFDEL.EXE_", L"/loud"),
       Refusal::kItself},
      {"program in another folder",
       lineOf(other + L"QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"), Refusal::kOtherFolder},
      {"program in a folder below",
       lineOf(kFolder + L"bin\\QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"),
       Refusal::kOtherFolder},
      {"program on another drive",
       lineOf(L"D:\\Games\\Krell Tools\\QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"),
       Refusal::kOtherFolder},
      {"program in a Cyrillic folder of another name",
       lineOf(L"C:\\\u0418\u0433\u0440\u044b\\QFU_selfdel.exe",
              L"C:\\\u0418\u0433\u0440\u0430\\QFupdate.exe",
              L"C:\\\u0418\u0433\u0440\u0430\\QFupdate.exe_", L"/loud"),
       Refusal::kOtherFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal reason is checked directly, because runHandOver reports only kExitRefused for
    // every reason.
    EXPECT_EQ(readHandOverRequest(c.line).refusal, c.refusal);
    // Each case gets a fresh package, and `before` snapshots its files to show that a refused line
    // deletes and moves nothing.
    FakePlatform fake = packageWith(kUpdater);
    const auto before = fake.files;
    EXPECT_EQ(runHandOver(c.line, fake), kExitRefused);
    EXPECT_TRUE(fake.touchedNothing());
    EXPECT_EQ(fake.files, before);
  }
}

// Each taken line must lead to one replace from the successor to the updater and one start of the
// quoted updater with the switch, in the updater's folder. No pause and no deletion may happen.
TEST(HandOver, TakesTheUpdatersCommandLineAndStartsTheSuccessorQuoted) {
  struct Case {
    const char* name;
    std::wstring line;
    std::wstring updater;
    // The updater's path is quoted even when the line gave it unquoted. In "unquoted paths without
    // blanks" the started command still carries quotes.
    std::wstring started;
  } cases[] = {
      {"loud", lineOf(kSelf, kUpdater, kSuccessor, L"/loud"), kUpdater,
       L"\"C:\\Games\\Krell Tools\\QFupdate.exe\" /loud"},
      {"silent", lineOf(kSelf, kUpdater, kSuccessor, L"/silent"), kUpdater,
       L"\"C:\\Games\\Krell Tools\\QFupdate.exe\" /silent"},
      {"more white space",
       L"  \"" + kSelf + L"\"\t\"" + kUpdater + L"\"   \"" + kSuccessor + L"\"  /loud \r\n",
       kUpdater, L"\"" + kUpdater + L"\" /loud"},
      {"unquoted paths without blanks",
       L"C:\\Krell\\QFU_selfdel.exe C:\\Krell\\QFupdate.exe C:\\Krell\\QFupdate.exe_ /silent",
       L"C:\\Krell\\QFupdate.exe", L"\"C:\\Krell\\QFupdate.exe\" /silent"},
      {"the program's folder in other letter case",
       lineOf(L"c:\\GAMES\\krell tools\\QFU_selfdel.exe", kUpdater, kSuccessor, L"/loud"), kUpdater,
       L"\"" + kUpdater + L"\" /loud"},
      {"accented folder in other letter case",
       lineOf(L"C:\\Jeux\\\u00c9diteur \u0178\\QFU_selfdel.exe",
              L"C:\\JEUX\\\u00e9diteur \u00ff\\QFupdate.exe",
              L"C:\\JEUX\\\u00e9diteur \u00ff\\QFupdate.exe_", L"/loud"),
       L"C:\\JEUX\\\u00e9diteur \u00ff\\QFupdate.exe",
       L"\"C:\\JEUX\\\u00e9diteur \u00ff\\QFupdate.exe\" /loud"},
      {"Cyrillic folder in other letter case",
       lineOf(L"C:\\\u0418\u0433\u0440\u044b\\\u0401\\QFU_selfdel.exe",
              L"C:\\\u0418\u0413\u0420\u042b\\\u0451\\QFupdate.exe",
              L"C:\\\u0418\u0413\u0420\u042b\\\u0451\\QFupdate.exe_", L"/silent"),
       L"C:\\\u0418\u0413\u0420\u042b\\\u0451\\QFupdate.exe",
       L"\"C:\\\u0418\u0413\u0420\u042b\\\u0451\\QFupdate.exe\" /silent"},
      {"a share",
       lineOf(L"\\\\nas\\games\\Krell\\QFU_selfdel.exe", L"\\\\nas\\games\\Krell\\QFupdate.exe",
              L"\\\\nas\\games\\Krell\\QFupdate.exe_", L"/loud"),
       L"\\\\nas\\games\\Krell\\QFupdate.exe", L"\"\\\\nas\\games\\Krell\\QFupdate.exe\" /loud"},
      {"a drive's root",
       lineOf(L"C:\\QFU_selfdel.exe", L"C:\\QFupdate.exe", L"C:\\QFupdate.exe_", L"/loud"),
       L"C:\\QFupdate.exe", L"\"C:\\QFupdate.exe\" /loud"},
      {"an updater named in capitals",
       lineOf(kSelf, kFolder + L"QFUPDATE.EXE", kFolder + L"QFUPDATE.EXE_", L"/loud"),
       kFolder + L"QFUPDATE.EXE", L"\"" + kFolder + L"QFUPDATE.EXE\" /loud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readHandOverRequest(c.line).refusal, Refusal::kNone);
    // The package is built around each case's own updater path, so the successor exists under the
    // exact name the line gives, including capitals or Cyrillic.
    FakePlatform fake = packageWith(c.updater);
    EXPECT_EQ(runHandOver(c.line, fake), kExitHandedOver);
    EXPECT_EQ(fake.replaces, (Pairs{{c.updater + L"_", c.updater}}));
    EXPECT_EQ(fake.started, (Pairs{{c.started, folderOf(c.updater)}}));
    // heldTries stays 0, so the first try replaces and no pause is needed.
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_TRUE(fake.removed.empty());
    EXPECT_EQ(fake.files[c.updater], "new updater");
    EXPECT_EQ(fake.files.count(c.updater + L"_"), 0u);
  }
}

// Every try is the same replace; the pauses between them are the short pause.
void expectTries(const FakePlatform& fake, std::size_t tries) {
  // n tries come with n - 1 pauses, because replaceWhenFree returns after the last try without
  // sleeping.
  EXPECT_EQ(fake.replaces, Pairs(tries, {kSuccessor, kUpdater}));
  EXPECT_EQ(fake.sleeps, std::vector<std::uint32_t>(tries - 1, kRetryPauseMilliseconds));
}

TEST(HandOver, WaitsWhileTheUpdatersFileIsHeld) {
  // The bound is 120 pauses: a file that lets go on the 121st try, which comes just at the
  // bound, is still taken.
  static_assert(kWaitMilliseconds == 120 * kRetryPauseMilliseconds);
  // 120 is the highest count still taken. After try 120 the clock shows 119 pauses, 29,750 ms, so
  // it sleeps once more. Try 121 then runs at 30,000 ms and replaces.
  for (const int held : {1, 2, 40, 119, 120}) {
    SCOPED_TRACE("held for " + std::to_string(held) + " tries");
    FakePlatform fake = packageWith(kUpdater);
    fake.heldTries = held;
    EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/silent"), fake), kExitHandedOver);
    expectTries(fake, held + 1);
    EXPECT_EQ(fake.started, (Pairs{{L"\"" + kUpdater + L"\" /silent", kFolder}}));
    EXPECT_TRUE(fake.removed.empty());
    EXPECT_EQ(fake.files[kUpdater], "new updater");
  }
}

TEST(HandOver, GivesUpOnAFileThatNeverLetsGoAndStartsTheOldUpdater) {
  for (const wchar_t* switchToken : {L"/loud", L"/silent"}) {
    SCOPED_TRACE(std::wstring(switchToken));
    FakePlatform fake = packageWith(kUpdater);
    fake.heldTries = -1;
    // The start is read from the fake, which begins at 5000. The wait is measured as a difference,
    // not from zero.
    const std::uint64_t start = fake.now;
    EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, switchToken), fake),
              kExitHandOverFailed);
    // This is 121 tries. After the 121st the elapsed time is exactly 30,000 ms, which meets the
    // bound, so the hand-over gives up without another pause.
    expectTries(fake, kWaitMilliseconds / kRetryPauseMilliseconds + 1);
    EXPECT_EQ(fake.now - start, kWaitMilliseconds);
    // The successor, and nothing else, is deleted; the old updater stays.
    EXPECT_EQ(fake.removed, std::vector<std::wstring>{kSuccessor});
    // Only the old updater and this program's own file remain; the successor was removed.
    EXPECT_EQ(fake.files, (std::map<std::wstring, std::string>{{kUpdater, "old updater"},
                                                               {kSelf, "self-delete program"}}));
    // The failure token follows the original switch, so the old updater keeps its /loud or /silent
    // behaviour in that run.
    EXPECT_EQ(fake.started,
              (Pairs{{L"\"" + kUpdater + L"\" " + switchToken + L" /handover-failed", kFolder}}));
  }
}

TEST(HandOver, TheWaitIsBoundByTheClockNotByTheCountOfTries) {
  // Tries that take a second each: the hand-over gives up once 30 s have passed since the
  // first one, after far fewer tries than the pauses alone would allow.
  FakePlatform fake = packageWith(kUpdater);
  fake.heldTries = -1;
  fake.millisecondsPerTry = 1000;
  const std::uint64_t start = fake.now;
  EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/loud"), fake), kExitHandOverFailed);
  // Try n ends 1000 + 1250 * (n - 1) ms after the start: the 24th at 29,750 ms, the 25th at
  // 31,000 ms.
  expectTries(fake, 25);
  // Overshoot past the bound is at most one pause plus one try, which is 1,250 ms here.
  EXPECT_GE(fake.now - start, kWaitMilliseconds);
  EXPECT_LT(fake.now - start, kWaitMilliseconds + 1250);
  EXPECT_EQ(fake.removed, std::vector<std::wstring>{kSuccessor});
}

// Any result other than kInUse ends the loop at once. Held for 3, the fourth try fails, after
// three pauses and with no further tries.
TEST(HandOver, AReplaceThatFailsOtherwiseEndsTheWaitAtOnce) {
  for (const int held : {0, 3}) {
    SCOPED_TRACE("held for " + std::to_string(held) + " tries");
    FakePlatform fake = packageWith(kUpdater);
    fake.heldTries = held;
    fake.replaceWorks = false;
    EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/loud"), fake),
              kExitHandOverFailed);
    // held + 1 tries: the held ones, then the single failing one.
    expectTries(fake, held + 1);
    EXPECT_EQ(fake.removed, std::vector<std::wstring>{kSuccessor});
    EXPECT_EQ(fake.files[kUpdater], "old updater");
    EXPECT_EQ(fake.started, (Pairs{{L"\"" + kUpdater + L"\" /loud /handover-failed", kFolder}}));
  }
}

TEST(HandOver, AMissingSuccessorLeavesTheOldUpdater) {
  FakePlatform fake = packageWith(kUpdater);
  // Without the successor, the fake's replace returns kFailed on the first try. The removal of the
  // missing file then returns false, and runHandOver still starts the old updater.
  fake.files.erase(kSuccessor);
  EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/silent"), fake),
            kExitHandOverFailed);
  EXPECT_EQ(fake.files[kUpdater], "old updater");
  EXPECT_EQ(fake.started, (Pairs{{L"\"" + kUpdater + L"\" /silent /handover-failed", kFolder}}));
}

// Both blocks end with exit code one, however far the hand-over got.
TEST(HandOver, ProgramsThatDoNotStartEndWithExitCodeOne) {
  {
    SCOPED_TRACE("the new updater, in place");
    FakePlatform fake = packageWith(kUpdater);
    fake.startWorks = false;
    EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/loud"), fake),
              kExitHandOverFailed);
    // The replace had already succeeded, so the new updater stays in place and nothing is removed,
    // even though its start failed.
    EXPECT_EQ(fake.files[kUpdater], "new updater");
    EXPECT_TRUE(fake.removed.empty());
    EXPECT_EQ(fake.started, (Pairs{{L"\"" + kUpdater + L"\" /loud", kFolder}}));
  }
  {
    SCOPED_TRACE("the old updater, after a failed hand-over");
    FakePlatform fake = packageWith(kUpdater);
    fake.heldTries = -1;
    fake.startWorks = false;
    EXPECT_EQ(runHandOver(lineOf(kSelf, kUpdater, kSuccessor, L"/loud"), fake),
              kExitHandOverFailed);
    // The successor is removed before the start is attempted, so a failing start does not keep it.
    EXPECT_EQ(fake.removed, std::vector<std::wstring>{kSuccessor});
    EXPECT_EQ(fake.started, (Pairs{{L"\"" + kUpdater + L"\" /loud /handover-failed", kFolder}}));
  }
}

}  // namespace
}  // namespace qfu::selfdel
