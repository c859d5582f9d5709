// The synchronous software encoder transform (H.264 on libx264, HEVC on
// libx265): system-memory NV12 in, one Annex B packet per output sample.
#pragma once

#include "platform/codecs/encoder_transform.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

class SyncVideoEncoder final : public VideoEncoderTransform<emu::TransformBase<ICodecAPI>> {
 public:
  explicit SyncVideoEncoder(VideoCodec codec) : VideoEncoderTransform(codec) {}

  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;
};

// A new synchronous encoder for `codec`, as the registry's factory makes it.
HRESULT create_sync_video_encoder(VideoCodec codec, IMFTransform **transform);

}  // namespace platform::codecs
