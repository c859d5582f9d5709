// Bytes a codec is about to overwrite whole: a vector whose resize leaves
// the new bytes as they come from the allocator instead of zeroing them
// first (a decoded block is written over entirely right after).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace platform::codecs {

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  template <typename U>
  void construct(U *place) noexcept {
    ::new (static_cast<void *>(place)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U *place, Arguments &&...arguments) {
    ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

using CodecBytes = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace platform::codecs
