// Copies a plane of pixels between two layouts: `rows` rows of `row_bytes`
// bytes each, the source and the destination rows at their own pitches.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/com.h"

namespace platform::emu {

inline void copy_plane(BYTE *destination, std::size_t destination_pitch, const BYTE *source,
                       std::size_t source_pitch, std::size_t row_bytes, std::size_t rows) {
  if (rows == 0 || row_bytes == 0) return;
  if (destination_pitch == row_bytes && source_pitch == row_bytes) {
    std::memmove(destination, source, row_bytes * rows);
    return;
  }
  for (std::size_t row = 0; row < rows; ++row) {
    // memmove: a copy within one subresource may read rows it also writes.
    std::memmove(destination + row * destination_pitch, source + row * source_pitch, row_bytes);
  }
}

}  // namespace platform::emu
