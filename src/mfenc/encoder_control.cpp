// Codec configuration, fault injection and the last-error text.
#include <cstring>

#include "mfenc/operations.h"

namespace quorix::mfenc {

int32_t get_extradata(const VideoEncoderShim *encoder, uint8_t *buffer, int32_t capacity) noexcept {
  if (!encoder) return -1;
  uint32_t length = encoder->core.extradata_length;
  if (buffer) {
    if (capacity < 0 || static_cast<uint32_t>(capacity) < length) return -1;
    std::memcpy(buffer, encoder->core.extradata, length);
  }
  return static_cast<int32_t>(length);
}

int32_t set_fault(VideoEncoderShim *encoder, int32_t mode) noexcept {
  if (!encoder || static_cast<uint32_t>(mode) > 2) return -1;
  encoder->core.fault_mode = static_cast<FaultMode>(mode);
  return 0;
}

int32_t last_import_error(const VideoEncoderShim *encoder, char *buffer,
                          int32_t capacity) noexcept {
  if (!encoder || !buffer || capacity <= 0) return 0;
  const mfhost::LastErrorText &text = encoder->core.import_error;
  size_t n = text.length();
  if (n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
  std::memcpy(buffer, text.text(), n);
  return static_cast<int32_t>(n);
}

}  // namespace quorix::mfenc
