// The decoder's diagnostic lines (messages.h): failures always, progress
// while MFDEC_DEBUG begins with "1" (read once per process).
#pragma once

#include "mfhost/diagnostic_log.h"

namespace quorix::mfdec {

inline constinit mfhost::DiagnosticLog decoder_log{"MFDEC_DEBUG"};

}  // namespace quorix::mfdec
