// Where the first link of a chained Ogg stream ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix::audio {

// The number of leading bytes that hold the first link: everything before
// the first valid (CRC-checked) beginning-of-stream page that follows a
// non-beginning page. The whole size for an unchained stream.
size_t first_ogg_link_length(const uint8_t *data, size_t size);

}  // namespace quorix::audio
