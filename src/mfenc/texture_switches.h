// The two switches of the texture path, each read once per process from
// whether its environment variable exists (any value, even empty or "0",
// turns it on): no import cache lookup, and no wait for the GPU after a
// conversion.
#pragma once

#include "mfhost/debug_switch.h"

namespace quorix::mfenc {

inline constinit mfhost::PresenceSwitch no_cache_switch{"QUORIX_MFENC_NO_CACHE"};
inline constinit mfhost::PresenceSwitch no_fence_switch{"QUORIX_MFENC_NO_FENCE"};

}  // namespace quorix::mfenc
