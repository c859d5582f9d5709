// Blocks from the C heap, owned RAII-style until they are handed to the host
// (which releases them with quorix_sw_free).
#pragma once

#include <cstdlib>
#include <memory>

namespace quorix::audio {

struct FreeDeleter {
  void operator()(void *block) const { std::free(block); }
};

template <typename T>
using HeapBlock = std::unique_ptr<T, FreeDeleter>;

template <typename T>
HeapBlock<T> allocate_block(size_t count) {
  return HeapBlock<T>(static_cast<T *>(std::malloc(count * sizeof(T))));
}

// Resizes a block in place or by moving it; on failure the block is left as it was.
template <typename T>
bool resize_block(HeapBlock<T> &block, size_t count) {
  void *grown = std::realloc(block.get(), count * sizeof(T));
  if (!grown) return false;
  (void)block.release();
  block.reset(static_cast<T *>(grown));
  return true;
}

}  // namespace quorix::audio
