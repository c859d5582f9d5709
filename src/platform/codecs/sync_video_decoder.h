// The synchronous software decoder transform (H.264 and HEVC on libavcodec).
// With a device manager (MFT_MESSAGE_SET_D3D_MANAGER) every picture comes in
// an NV12 texture of that device; without one, in a system-memory buffer.
// ProcessInput decodes at once and answers MF_E_NOTACCEPTING while a decoded
// picture waits to be taken; ProcessOutput answers
// MF_E_TRANSFORM_STREAM_CHANGE before the first picture of a new format, and
// again until the client has set an output type for it.
//
// Locks (lock_hierarchy.h): the type lock (rank 2), then the state lock
// (rank 3), each held briefly; decoding runs under neither (a second caller
// meanwhile is refused).
#pragma once

#include <deque>
#include <mutex>

#include "platform/codecs/av_video_decoder.h"
#include "platform/codecs/bound_device.h"
#include "platform/codecs/decoder_transform.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

class SyncVideoDecoder final : public VideoDecoderTransform<emu::TransformBase<>> {
 public:
  explicit SyncVideoDecoder(VideoCodec codec);

  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD stream, DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *flags) override;
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;

 private:
  // Runs `work` on the decoder with the state lock let go; false (with
  // nothing done) while another call is decoding.
  template <typename Work>
  bool with_decoder(Work &&work);
  // The next picture's sample; MF_E_TRANSFORM_STREAM_CHANGE or
  // MF_E_TRANSFORM_NEED_MORE_INPUT instead where that is the answer.
  HRESULT next_output(IMFSample **sample);

  // Guards what follows.
  std::mutex state_mutex_;
  bool decoding_ = false;                // a call is in the decoder (it runs without the lock)
  std::deque<DecodedPicture> pictures_;  // decoded, not yet taken
  BoundDevice bound_;
  AvVideoDecoder decoder_;  // used only by the call that set decoding_
};

HRESULT create_sync_video_decoder(VideoCodec codec, IMFTransform **transform);

}  // namespace platform::codecs
