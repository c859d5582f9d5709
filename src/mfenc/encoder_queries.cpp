// Which encoders exist, and what a handle ended up with.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "mfenc/encoder_search.h"
#include "mfenc/operations.h"
#include "mfenc/startup.h"
#include "mfhost/friendly_name.h"
#include "mfhost/transform_search.h"

namespace quorix::mfenc {
namespace {

// Appends one name to a "|"-separated list of NUL-terminated names when it
// fits with its separator and terminator.
void append_name(char *buffer, int32_t capacity, size_t &pos, const std::string &name) {
  size_t n = name.size();
  if (static_cast<int64_t>(pos + n + 2) >= capacity) return;
  if (pos != 0) buffer[pos++] = '|';
  std::memcpy(buffer + pos, name.data(), n);
  pos += n;
  buffer[pos] = '\0';
}

}  // namespace

int32_t has_encoder_mft(int32_t codec) noexcept {
  mfhost::StartupHold startup(encoder_startups);
  if (!startup.started()) return 0;
  std::optional<UINT32> found =
      mfhost::count_transforms(encoder_query(kAnyEncoderEnumFlags, codec));
  return found && *found > 0 ? 1 : 0;
}

int32_t list_hardware_encoders(int32_t codec, char *buffer, int32_t capacity) noexcept {
  if (buffer && capacity > 0) buffer[0] = '\0';
  mfhost::StartupHold startup(encoder_startups);
  if (!startup.started()) return -1;
  mfhost::ActivationArray entries;
  HRESULT hr = entries.enumerate(encoder_query(kHardwareEnumFlags, codec));
  if (buffer && SUCCEEDED(hr)) {
    size_t pos = 0;
    for (UINT32 i = 0; i < entries.size(); ++i) {
      std::string name;
      try {
        if (!entries.at(i) || !mfhost::friendly_name_utf8(entries.at(i), kMftNameSize - 1, name))
          continue;
      } catch (...) {
        continue;
      }
      append_name(buffer, capacity, pos, name);
    }
  }
  UINT32 found = entries.size();
  entries.release();
  return FAILED(hr) ? -1 : static_cast<int32_t>(found);
}

int32_t is_hardware(const VideoEncoderShim *encoder) noexcept {
  return encoder ? static_cast<int32_t>(encoder->core.hardware) : 0;
}

int32_t get_mft_name(const VideoEncoderShim *encoder, char *buffer, int32_t capacity) noexcept {
  if (!encoder || !buffer || capacity <= 0) return 0;
  const char *name = encoder->core.mft_name;
  size_t length = strnlen(name, kMftNameSize);
  size_t copied = std::min(length, static_cast<size_t>(capacity) - 1);
  std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  return static_cast<int32_t>(copied);
}

int32_t has_d3d11(const VideoEncoderShim *encoder) noexcept {
  return encoder && encoder->binding.encoder_device && encoder->binding.device_manager ? 1 : 0;
}

}  // namespace quorix::mfenc
