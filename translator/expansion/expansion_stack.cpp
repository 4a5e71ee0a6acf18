#include "expansion/expansion_stack.h"

namespace qf::expansion {
namespace {

// Drops `key` from an index of restores when it points at the restore `restore`, which is being
// undone; an older restore of the same key stays indexed.
void forgetRestore(std::unordered_map<const std::uint8_t*, std::uint32_t>& index,
                   const std::uint8_t* key, std::size_t restore) {
  const auto found = index.find(key);
  if (found != index.end() && found->second == restore) index.erase(found);
}

}  // namespace

ExpansionStack::ExpansionStack() {
  frames_.reserve(256);
  arguments_.reserve(1024);
  restores_.reserve(1024);
}

std::uint8_t ExpansionStack::replacedByte(const std::uint8_t* at) {
  if (!restoresIndexed_) indexRestores();
  const auto found = restoreOfTerminator_.find(at);
  return found == restoreOfTerminator_.end() ? marker::kArgumentEnd : restores_[found->second].byte;
}

std::uint8_t* ExpansionStack::indexedArgumentEnd(const std::uint8_t* argumentStart,
                                                 std::uint8_t closing,
                                                 const std::uint8_t* jumpAt) const {
  const auto found = restoreOfArgumentStart_.find(argumentStart);
  if (found == restoreOfArgumentStart_.end()) return nullptr;
  const Restore& restore = restores_[found->second];
  if (restore.closing != closing) return nullptr;
  const auto inside = [&](const std::uint8_t* at) {
    return at != nullptr && at >= argumentStart && at <= restore.at;
  };
  if ((readingArgument() && inside(frames_.back().argumentEnd)) || inside(jumpAt)) return nullptr;
  return restore.at;
}

void ExpansionStack::indexRestores() {
  for (std::uint32_t i = 0; i < restores_.size(); ++i) {
    restoreOfTerminator_.emplace(restores_[i].at, i);
    restoreOfArgumentStart_.emplace(restores_[i].argumentStart, i);
  }
  restoresIndexed_ = true;
}

// The index entries of the restores from `from` on, newest first, as restoreArguments undoes
// them.
void ExpansionStack::forgetRestores(std::size_t from) {
  for (std::size_t i = restores_.size(); i-- > from;) {
    forgetRestore(restoreOfTerminator_, restores_[i].at, i);
    forgetRestore(restoreOfArgumentStart_, restores_[i].argumentStart, i);
  }
}

}  // namespace qf::expansion
