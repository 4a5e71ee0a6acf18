// What the parse pass needs from outside the core: included files, the local time and a random
// bit. The core declares these interfaces and the hosts implement them: the driver passes real
// ones; tests pass fixed ones so every output is reproducible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qf {

class SourceNotes;

enum class IncludeRead {
  kDone,
  kNotFound,  // no such file, or it cannot be opened or read
  kNotAFile,  // a folder, a device or a pipe: refused without reading from it
};

class IncludeReader {
 public:
  virtual ~IncludeReader() = default;
  // Reads the whole file at `path` into `contents`. Only a file on disk is read: whatever else
  // the path names could block the run or never end.
  virtual IncludeRead readFile(const std::string& path, std::vector<std::uint8_t>& contents) = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

class RandomBit {
 public:
  virtual ~RandomBit() = default;
  virtual int next() = 0;  // 0 or 1
};

struct ParseEnvironment {
  IncludeReader* includes = nullptr;
  Clock* clock = nullptr;
  RandomBit* random = nullptr;
  std::string libraryFolder;  // ends with the folder separator; included names are appended
  std::string mapFolder;      // ends with the folder separator, or empty
  char separator = '\\';      // folder separator of the platform
  // Notes where the texts come from, for reports that name source places; null: nothing noted.
  // Its file 0 is the script; the host adds it under the name it reports.
  SourceNotes* sourceMap = nullptr;
};

// Where the parse pass stops. kAll runs every phase; the others end after that phase and give
// its working text as the result.
enum class ParseStop { kPreprocess, kDefines, kExpand, kAll };

}  // namespace qf
