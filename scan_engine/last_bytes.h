// The last bytes fed to a search, kept for the windows that run on past the end of the data.
#ifndef KOLVAR_SCAN_ENGINE_LAST_BYTES_H_
#define KOLVAR_SCAN_ENGINE_LAST_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kolvar {

// Copies into `tail` the last `keep` bytes fed so far: the end of `block` (its `size` new bytes)
// and, when the block is shorter, the bytes before it, of which `history` lie before `block` in
// memory. Returns `keep`.
inline size_t KeepLastBytes(uint8_t* tail, size_t keep, const uint8_t* block, size_t size,
                            size_t history) {
  if (size >= keep) {
    std::memcpy(tail, block + size - keep, keep);
  } else {
    const size_t earlier = std::min(keep - size, history);
    std::memcpy(tail, block - earlier, earlier);
    std::memcpy(tail + earlier, block, size);
  }
  return keep;
}

}  // namespace kolvar

#endif  // KOLVAR_SCAN_ENGINE_LAST_BYTES_H_
