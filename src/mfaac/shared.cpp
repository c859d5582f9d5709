#include "mfaac/shared.h"

#include <memory>

#include "mfaac/messages.h"
#include "mfhost/hresult_text.h"
#include "mfhost/output_type_walk.h"
#include "mfhost/sample_time.h"
#include "mfhost/transform_search.h"

namespace quorix::mfaac {

ComRef<IMFTransform> mfaac_find_transform(REFGUID category, REFGUID input,
                                          REFGUID output) noexcept {
  const mfhost::TransformQuery query{category,
                                     MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                                         MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER,
                                     MFT_REGISTER_TYPE_INFO{MFMediaType_Audio, input},
                                     MFT_REGISTER_TYPE_INFO{MFMediaType_Audio, output}};
  return mfhost::find_transform(query);
}

bool mfaac_select_float_output(AacDecoderShim &decoder, uint32_t default_rate,
                               uint32_t default_channels) noexcept {
  IMFTransform *transform = decoder.transform.get();
  return mfhost::walk_output_types(transform, [&](IMFMediaType *type) {
    if (mfhost::subtype_of(type) != MFAudioFormat_Float ||
        FAILED(transform->SetOutputType(0, type, 0)))
      return mfhost::WalkStep::kNext;
    UINT32 rate = 0, channels = 0;
    if (FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate))) rate = 0;
    if (FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels))) channels = 0;
    decoder.sample_rate = rate != 0 ? rate : default_rate;
    decoder.channels = channels != 0 ? channels : default_channels;
    return mfhost::WalkStep::kStop;
  });
}

ReceiveOutcome receive_block(IMFTransform *transform, const ReceiveOptions &options,
                             ReceivedBlock &block) noexcept {
  mfhost::OutputPull pull;
  if (!pull.supply_sample(transform, options.default_size)) return ReceiveOutcome::kNoSample;
  const HRESULT hr = pull.process(transform);
  if (options.logs_debug_lines)
    decoder_log.debug(messages::kProcessOutput, mfhost::hresult_bits(hr),
                      static_cast<void *>(pull.sample()));
  if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return ReceiveOutcome::kNothing;
  if (hr == MF_E_TRANSFORM_STREAM_CHANGE && options.stream_change_case)
    return ReceiveOutcome::kStreamChange;
  if (FAILED(hr) || !pull.sample()) return ReceiveOutcome::kNothing;
  mfhost::SampleBytes bytes = mfhost::copy_sample_bytes(pull.sample());
  if (!bytes.data) return ReceiveOutcome::kNothing;
  block.data = std::move(bytes.data);
  block.size = bytes.size;
  block.pts = mfhost::sample_time_us(pull.sample());
  return ReceiveOutcome::kBlock;
}

void start_streaming(IMFTransform *transform) noexcept {
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
}

int32_t drain_shim(void *handle) noexcept {
  if (!handle) return -1;
  AacShimCore *shim = static_cast<AacShimCore *>(handle);
  shim->transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  return 0;
}

void destroy_shim(void *handle) noexcept {
  if (!handle) return;
  std::unique_ptr<AacShimCore> record(static_cast<AacShimCore *>(handle));
  if (record->transform) {
    record->transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    record->transform.reset();
  }
  record.reset();
  mf_startup_count.stop();
}

int32_t transform_exists(REFGUID category, REFGUID input, REFGUID output) noexcept {
  mfhost::StartupHold startup(mf_startup_count);
  if (!startup.started()) return 0;
  return mfaac_find_transform(category, input, output) ? 1 : 0;
}

}  // namespace quorix::mfaac
