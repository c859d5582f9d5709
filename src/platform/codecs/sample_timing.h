// Sample time and duration of an input sample, where it has them.
#pragma once

#include "platform/codecs/frame_timing.h"
#include "platform/mf.h"

namespace platform::codecs {

inline FrameTiming timing_of(IMFSample *sample) {
  FrameTiming timing;
  LONGLONG value = 0;
  if (SUCCEEDED(sample->GetSampleTime(&value))) timing.time = value;
  if (SUCCEEDED(sample->GetSampleDuration(&value))) timing.duration = value;
  return timing;
}

}  // namespace platform::codecs
