// Release of blocks the library hands to the host. Every family's free export
// is this one operation: the blocks all come from malloc.
#include "quorix_codecs.h"

#include <cstdlib>

extern "C" QUORIX_API void quorix_sw_free(void *buffer) noexcept {
  std::free(buffer);
}
