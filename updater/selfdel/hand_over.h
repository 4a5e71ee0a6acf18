// QFU_selfdel.exe's whole job, apart from the system: putting a new updater in the place of the
// one that started it. The updater downloads its successor to its own path plus "_", starts
//
//   "FOLDER\QFU_selfdel.exe" "FOLDER\QFupdate.exe" "FOLDER\QFupdate.exe_" /loud   (or /silent)
//
// and ends. The hand-over waits until the updater's file lets go, moves the successor over it
// and starts the new updater with the switch. Whatever goes wrong, the old updater stays, the
// successor goes, and the old updater is started again with "/handover-failed" after the
// switch, which keeps it from handing over again in that run (an updater whose file never lets
// go would otherwise come back here forever).
//
// The command line comes from a program the package downloaded, and the hand-over replaces and
// deletes files, so it takes nothing but this one form: anything else is refused before a file
// is touched or a program started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qfu::selfdel {

// Exit codes.
inline constexpr int kExitHandedOver = 0;      // the successor is in place and was started
inline constexpr int kExitHandOverFailed = 1;  // the old updater stays (or nothing started)
inline constexpr int kExitRefused = 2;         // not the one command line taken; nothing done

// How long the hand-over waits for the updater's file to let go, and the pause between tries.
// The updater ends right after it started this program, so the file is normally free within
// the first few tries; the bound only keeps a file that never lets go from hanging here.
inline constexpr std::uint64_t kWaitMilliseconds = 30000;
inline constexpr std::uint32_t kRetryPauseMilliseconds = 250;

// The switches the updater is started with; the updater reads them in update_run.cpp, and
// the two must agree.
inline constexpr std::wstring_view kSwitchLoud = L"/loud";
inline constexpr std::wstring_view kSwitchSilent = L"/silent";
inline constexpr std::wstring_view kSwitchHandOverFailed = L"/handover-failed";

// What one attempt to move the successor over the updater came to.
enum class ReplaceResult {
  kReplaced,  // the updater's path holds the successor's bytes, the successor's name is gone
  kInUse,     // the updater's file is still held (running, or open without delete sharing)
  kFailed,    // anything else: the successor is missing, the folder is gone ...
};

// What the hand-over needs from the system.
class HandOverPlatform {
 public:
  virtual ~HandOverPlatform() = default;
  // Moves `from` over `to`, replacing it, written through to the disk
  // (MoveFileEx with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
  virtual ReplaceResult replaceFile(const std::wstring& from, const std::wstring& to) = 0;
  // Starts `commandLine` (the program is its first, quoted part) in `currentFolder`, without
  // waiting for it. False when it did not start.
  virtual bool startProgram(const std::wstring& commandLine, const std::wstring& currentFolder) = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;
  // A clock that only goes forward, in milliseconds from any start.
  virtual std::uint64_t milliseconds() = 0;
  // Deletes `path`; false when it could not.
  virtual bool removeFile(const std::wstring& path) = 0;
};

// Why a command line is refused.
enum class Refusal {
  kNone,
  kArgumentCount,       // not exactly: program, updater, successor, switch
  kSwitch,              // the switch is neither "/loud" nor "/silent", exactly
  kNotAbsolute,         // a path that starts neither with "X:\" nor with "\\server\share\"
  kIrregularPart,       // a part that is empty, "." or "..", or ends in a dot or a space
  kForbiddenCharacter,  // a part holding < > : " / | ? * or a control character
  kSuccessorName,       // the successor's path is not the updater's path plus "_", exactly
  kNotAProgram,         // the updater's name does not end in ".exe"
  kItself,              // the updater's path is this program's own
  kOtherFolder,         // the updater does not live in this program's folder
};

// What a command line asks for. The paths and the switch are set only when it is taken.
struct HandOverRequest {
  Refusal refusal = Refusal::kNone;
  std::wstring updater;      // the updater's full path
  std::wstring successor;    // the updater's full path plus "_"
  std::wstring switchToken;  // kSwitchLoud or kSwitchSilent
};

// Reads the whole command line (its first token is this program's own path, as the updater
// wrote it); `refusal` says why it is refused, kNone when it is taken.
HandOverRequest readHandOverRequest(std::wstring_view commandLine);

// Runs the hand-over for the whole command line and returns the exit code.
int runHandOver(std::wstring_view commandLine, HandOverPlatform& platform);

}  // namespace qfu::selfdel
