#include "mfenc/sample_submission.h"

#include "mfenc/event_waits.h"
#include "mfenc/messages.h"
#include "mfhost/hresult_text.h"
#include "mfhost/sample_time.h"

namespace quorix::mfenc {

using mfhost::hresult_bits;

ComRef<IMFSample> sample_around(EncoderCore &core, ComRef<IMFMediaBuffer> buffer) {
  ComRef<IMFSample> sample;
  HRESULT hr = MFCreateSample(sample.put());
  if (FAILED(hr) || !sample) {
    core.import_error.set(messages::kCreateSample, hresult_bits(hr));
    return {};
  }
  sample->AddBuffer(buffer.get());
  return sample;
}

int32_t submit_sample(EncoderCore &core, ComRef<IMFSample> sample, int64_t timestamp_us,
                      int32_t clean_point, const SubmissionTexts &texts) {
  sample->SetSampleTime(mfhost::to_sample_time(timestamp_us));
  sample->SetSampleDuration(core.frame_duration);
  if (clean_point) sample->SetUINT32(MFSampleExtension_CleanPoint, 1);

  if (core.async && !take_input_credit(core)) {
    core.import_error.set(messages::kNoInputCredit);
    return 1;
  }
  const HRESULT hr = core.mft->ProcessInput(0, sample.get(), 0);
  sample.reset();
  if (hr == MF_E_NOTACCEPTING) {
    core.import_error.set("%s", texts.not_accepting);
    return 1;
  }
  if (FAILED(hr)) {
    core.import_error.set(texts.failed, hresult_bits(hr));
    return -1;
  }
  return 0;
}

}  // namespace quorix::mfenc
