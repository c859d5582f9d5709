// Planar float channels to interleaved frames.
#pragma once

#include <cstddef>

namespace quorix::audio {

// kStreaming writes around the caches (where the processor can), for a large
// output that will not be read again soon: a whole file decoded at once.
enum class OutputStores { kCached, kStreaming };

// Writes `count` frames: frame i is planes[0][i], planes[1][i], ... The values
// are the same whichever stores are used.
void interleave(const float *const *planes, int channels, size_t count, float *out,
                OutputStores stores);

}  // namespace quorix::audio
