/*
 * Finds a pjass program and runs it over common.j, Blizzard.j and the translated script, capturing
 * what it prints. PjassChecker::run checks the program and both SDK files before anything is
 * written. Only then does it create the temporary file with mkstemp, write the translation into it
 * and fork pjass. TemporaryFile unlinks that file whenever run returns after mkstemp has
 * succeeded.
 */
#include "driver/cli/pjass_checker.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "driver/cli/native_environment.h"

namespace qf {

namespace {

// Removes the temporary file however the run ends.
struct TemporaryFile {
  // Stays empty until mkstemp succeeds, so an early return unlinks nothing.
  std::string path;
  ~TemporaryFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

// The file-on-disk test is needed because access with X_OK also passes a searchable folder.
bool isExecutableFile(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0 && !namesOtherThanAFile(path);
}

// Runs `arguments` with standard output and error into `output`; its exit status, or -1 when it
// could not start.
int runCapturing(const std::vector<std::string>& arguments, std::string& output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return -1;
  }
  if (child == 0) {
    // Standard output and standard error share one pipe, so their messages arrive interleaved in a
    // single string.
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // Standard input comes from /dev/null, so pjass can never wait on the tool's own input.
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Exit code 127 marks a failed execv; the parent reports it as "cannot run pjass".
    _exit(127);
  }
  // The parent must close its write end; otherwise read would never see end of file.
  close(pipeEnds[1]);
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got > 0) {
      output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives -1, which is reported the same as a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string findPjass(const std::string& program, const char* path) {
  if (!program.empty()) return isExecutableFile(program) ? program : std::string();
  const std::string_view folders = path ? path : "";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    // When no colon remains, colon - start wraps around and substr takes the rest. For example,
    // "/bin::/usr/bin" tries "/bin/pjass", then "./pjass", then "/usr/bin/pjass".
    const std::string_view folder = folders.substr(start, colon - start);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);  // empty: here
    candidate.append("/pjass");
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::string();
    start = colon + 1;
  }
}

bool PjassChecker::run(std::string_view translated, std::string& output, std::string& textName,
                       std::string& error) {
  const std::string pjass = findPjass(program_, std::getenv("PATH"));
  if (pjass.empty()) {
    error = program_.empty() ? "Error: pjass not found on PATH; name it with --pjass PATH"
                             : "Error: pjass not found at " + program_;
    return false;
  }
  const std::string commonJ = sdkFolder_ + "/common.j";
  const std::string blizzardJ = sdkFolder_ + "/Blizzard.j";
  if (namesOtherThanAFile(commonJ) || access(commonJ.c_str(), R_OK) != 0 ||
      namesOtherThanAFile(blizzardJ) || access(blizzardJ.c_str(), R_OK) != 0) {
    error = "Error: common.j and Blizzard.j not found in " + sdkFolder_;
    return false;
  }
  const char* const temporaryFolder = std::getenv("TMPDIR");
  TemporaryFile file;
  std::string pattern =
      std::string(temporaryFolder && *temporaryFolder ? temporaryFolder : "/tmp") +
      "/quillforge-check-XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) {
    error = "Error: cannot write the translation for pjass";
    return false;
  }
  file.path = pattern;
  const bool written = writeAll(
      descriptor, reinterpret_cast<const std::uint8_t*>(translated.data()), translated.size());
  close(descriptor);
  if (!written) {
    error = "Error: cannot write the translation for pjass";
    return false;
  }
  const int status = runCapturing({pjass, commonJ, blizzardJ, file.path}, output);
  if (status < 0 || status == 127) {
    error = "Error: cannot run pjass (" + pjass + ")";
    return false;
  }
  // textName and output are meaningful only when run returns true.
  textName = file.path;
  return true;
}

}  // namespace qf
