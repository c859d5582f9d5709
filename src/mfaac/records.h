// The AAC handles' records. Both begin with the transform, in a common core,
// so that drain and destroy are one operation for either kind of handle.
#pragma once

#include <cstdint>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace quorix::mfaac {

inline constexpr int32_t kAscCapacity = 64;

// What drain and destroy touch. Destroyed through this type, whichever kind
// of handle it is.
struct AacShimCore {
  virtual ~AacShimCore() = default;
  ComRef<IMFTransform> transform;
};

}  // namespace quorix::mfaac

// The opaque handles of the public header.
struct AacDecoderShim final : quorix::mfaac::AacShimCore {
  uint32_t sample_rate = 0;  // of the output type, else as passed to create; updated on a change
  uint32_t channels = 0;     // the same rules
};

struct AacEncoderShim final : quorix::mfaac::AacShimCore {
  uint32_t sample_rate = 0;  // as passed to create; every sample's duration
  uint32_t channels = 0;     // 1 or 2, as passed to create
  uint8_t asc[quorix::mfaac::kAscCapacity] = {};
  int32_t asc_len = 0;  // 1 to 64 when the transform supplied a configuration, else 0
};
