/*
 * Appends texts to zero-filled chunks that are never moved or freed while the object lives, each
 * text followed by its terminator and a zero byte.
 */
#include "defines/value_texts.h"

#include <cstring>

namespace qf {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;
// The terminator and a zero byte after it.
constexpr std::size_t kTail = 2;

}  // namespace

std::uint8_t* ValueTexts::add(const void* bytes, std::size_t length, std::uint8_t terminator) {
  // The last chunk is kept only if it holds the bytes plus terminator plus zero; a text longer
  // than a chunk gets a chunk of exactly its own size.
  if (chunks_.empty() || chunks_.back().size - chunks_.back().used < length + kTail) {
    Chunk chunk;
    chunk.size = length + kTail > kChunkSize ? length + kTail : kChunkSize;
    chunk.bytes = std::make_unique<std::uint8_t[]>(chunk.size);  // value-initialised: zeros
    chunks_.push_back(std::move(chunk));
  }
  Chunk& chunk = chunks_.back();
  std::uint8_t* const stored = chunk.bytes.get() + chunk.used;
  if (length > 0) std::memcpy(stored, bytes, length);
  stored[length] = terminator;
  // Skipping the tail leaves the byte after the terminator at the zero the chunk started with.
  chunk.used += length + kTail;
  return stored;
}

}  // namespace qf
