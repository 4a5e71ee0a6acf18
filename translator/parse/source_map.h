// Where the working texts came from: the map that reads the notes the parse phases take as they
// write (core/source_notes.h) and turns a position in text 1 or text 2 into a place in the user's
// files, only when a report names one.
//
// Between two entries a text is a filtered copy of what the entry points at (blanks and comments
// dropped, markers planted), so a position inside the run is found by walking both in step; only
// the report does that walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error_record.h"
#include "core/source_notes.h"
#include "text/working_buffer.h"

namespace qf {

// Hands the report the bytes of a source file as the phases read them.
class SourceFiles {
 public:
  virtual ~SourceFiles() = default;
  // The bytes of the file the map calls `name` (its index `file`); false when they are gone.
  virtual bool read(std::uint32_t file, const std::string& name,
                    std::vector<std::uint8_t>& bytes) = 0;
};

// A place in a source file, ready to print.
struct SourceLocation {
  std::int32_t file = -1;    // index of the map's file; -1: no place was found
  std::string fileName;      // its name, as the map holds it
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes
  std::uint32_t width = 1;   // bytes to mark from the column on, within the line
  std::string lineText;      // the source line, without its line end
  bool exact = true;         // false: the text at fault was written by a phase; this is the
                             // nearest source line
};

// One entry of an error as the report names it.
struct SourceDiagnosis {
  SourceLocation place;       // for text out of an expansion: the use that led there
  std::string defineName;     // non-empty: the text came out of this define's expansion
  SourceLocation definition;  // where in that define's value (or text macro's body) it lies
};

class SourceMap : public SourceNotes {
 public:
  // The source place of an error entry, read against the buffer the phases wrote.
  SourceDiagnosis diagnose(const ErrorEntry& entry, const std::uint8_t* buffer,
                           SourceFiles& files) const;

 private:
  struct FileCache;
  struct Place {
    std::int32_t file = -1;  // -1: none
    std::uint32_t offset = 0;
  };

  // Text 1's byte at `position`: from the kept copy when there is one.
  const std::uint8_t* text1At(Position position, const std::uint8_t* buffer) const {
    return text1Copy_.empty() ? buffer + position
                              : text1Copy_.data() + (position - text1CopyStart_);
  }

  // Text 2's byte at `position`: from the kept copy when there is one.
  const std::uint8_t* text2At(Position position, const std::uint8_t* buffer) const {
    return text2Copy_.empty() ? buffer + position : text2Copy_.data() + (position - text2Start_);
  }

  // `start`: the place where an offending text starts (blanks the phase dropped before it are
  // passed over); otherwise where one ends.
  Place placeOfText1(Position position, bool start, const std::uint8_t* buffer,
                     FileCache& cache) const;
  Place placeOf(Position position, bool start, const std::uint8_t* buffer, FileCache& cache) const;
  Position text1OfText2(Position position, const RunEntry& run, const std::uint8_t* buffer) const;
  SourceLocation locate(Place start, Place end, std::uint32_t width, FileCache& cache) const;
  SourceLocation locateInFile(std::uint32_t file, std::uint32_t offset, std::uint32_t width,
                              FileCache& cache) const;
};

}  // namespace qf
