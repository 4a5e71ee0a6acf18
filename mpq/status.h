// Results of archive operations. Platform and format failures are values, checked where they
// happen; nothing in the engine throws for a bad archive.
#pragma once

namespace qf::mpq {

enum class Status {
  kOk,
  kNotFound,       // no such archive, or no such file inside it
  kAccessDenied,   // read-only or locked by another process
  kIoError,        // a read, write or rename failed
  kNotAnArchive,   // no MPQ header at any 512-byte step
  kCorrupt,        // tables, offsets or data that cannot be right
  kUnsupported,    // valid, but a feature this engine does not speak (e.g. imploded data)
  kAlreadyExists,  // add without replacement found the name taken
  kTableFull,      // no free hash slot on the name's probe path
  kInvalidArgument,
};

}  // namespace qf::mpq
