// Helpers shared by the AVX-512 files. Internal linkage only: these files are
// compiled for instruction sets the others must not pick up by merging.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace quorix::pixel {
namespace {

// A 64-byte constant table (std::array or plain array) as one register; the
// object's address is its first element's, so no member function is called.
template <typename Table>
inline __m512i load_table(const Table &table) {
  static_assert(sizeof(Table) == 64);
  return _mm512_loadu_si512(static_cast<const void *>(&table));
}

}  // namespace
}  // namespace quorix::pixel
