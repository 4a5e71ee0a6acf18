/*
 * Turns a Status into a short lowercase phrase for messages, one per enumerator.
 */
#include "status.h"

namespace qf::mpq {

const char* statusName(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kNotFound:
      return "not found";
    case Status::kAccessDenied:
      return "access denied";
    case Status::kIoError:
      return "i/o error";
    case Status::kNotAnArchive:
      return "not an archive";
    case Status::kCorrupt:
      return "corrupt";
    case Status::kUnsupported:
      return "unsupported";
    case Status::kAlreadyExists:
      return "already exists";
    case Status::kTableFull:
      return "hash table full";
    case Status::kInvalidArgument:
      return "invalid argument";
  }
  // Reached only by a value cast from an integer that matches no enumerator.
  return "unknown";
}

}  // namespace qf::mpq
