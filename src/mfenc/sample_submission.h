// What every submission does once its buffer is made, whether the buffer
// holds NV12 bytes from memory or wraps a texture: the sample around it, its
// time and clean-point flag, an input credit of an asynchronous encoder, and
// ProcessInput.
#pragma once

#include <cstdint>

#include "common/com_ref.h"
#include "mfenc/encoder_record.h"

namespace quorix::mfenc {

// The last-error texts of one kind of submission for ProcessInput's answers.
struct SubmissionTexts {
  const char *not_accepting;  // MF_E_NOTACCEPTING (back-pressure)
  const char *failed;         // any other failure, with its HRESULT
};

// Wraps `buffer` in a new sample, which then holds the only reference the
// submission keeps. Null, with the reason noted, when no sample can be made.
ComRef<IMFSample> sample_around(EncoderCore &core, ComRef<IMFMediaBuffer> buffer);

// Times the sample, takes an input credit (asynchronous encoders) and hands
// it to the encoder, then lets go of it. 0 accepted, 1 back-pressure, -1
// error; the reason is noted for 1 and -1.
int32_t submit_sample(EncoderCore &core, ComRef<IMFSample> sample, int64_t timestamp_us,
                      int32_t clean_point, const SubmissionTexts &texts);

}  // namespace quorix::mfenc
