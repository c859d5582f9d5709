// Output into a sample the caller supplied. A transform that leaves
// MFT_OUTPUT_STREAM_PROVIDES_SAMPLES clear fills the caller's sample, whose
// buffer the caller sized by the stream's cbSize, as the platform's
// transforms do.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/mf.h"

namespace platform::emu {

struct SampleTiming {
  std::optional<LONGLONG> time;      // 100-ns units
  std::optional<LONGLONG> duration;  // 100-ns units
};

// Writes `size` bytes into the sample's (contiguous) buffer, sets its current
// length and the timing that is given. MF_E_BUFFERTOOSMALL (nothing written)
// when the buffer holds less than `size` bytes; E_INVALIDARG for a sample
// without a buffer.
HRESULT write_caller_sample(IMFSample *sample, const void *bytes, std::size_t size,
                            const SampleTiming &timing);

}  // namespace platform::emu
