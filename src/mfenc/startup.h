// The encoder's own count of Media Foundation start-ups. Only the worker
// touches it: a live encoder holds one from its creation to its destruction,
// the enumeration queries one for the length of the call.
#pragma once

#include "mfhost/startup_count.h"

namespace quorix::mfenc {

inline constinit mfhost::StartupCount encoder_startups;

}  // namespace quorix::mfenc
