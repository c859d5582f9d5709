// The asynchronous device-bound encoder transform (H.264 on libx264, HEVC on
// libx265), shaped like a hardware encoder: an AsyncTransformEngine encodes
// on its own thread, asks for input with METransformNeedInput, announces each
// packet with METransformHaveOutput and the end of a drain with
// METransformDrainComplete. The transform takes NV12 memory buffers and NV12
// textures of the device its IMFDXGIDeviceManager holds, and copies each
// picture into memory of its own when it accepts it (the client's sample is
// let go of when ProcessInput returns); this class is the engine's codec
// part (encode a frame, drain, flush) plus the media types, codec settings
// and device binding.
#pragma once

#include <mutex>

#include "common/com_ref.h"
#include "platform/codecs/guarded_codec.h"
#include "platform/codecs/async_transform_engine.h"
#include "platform/codecs/bound_device.h"
#include "platform/codecs/encoder_transform.h"
#include "platform/codecs/nv12_sample_reader.h"
#include "platform/d3d11.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

class AsyncVideoEncoder final : public VideoEncoderTransform<emu::AsyncTransformBase<ICodecAPI>>,
                                private AsyncCodecPart {
 public:
  // Input requests outstanding at once (pictures asked for, queued or
  // encoding), and packets announced and not yet taken before encoding stops,
  // as a hardware encoder's pipeline and bitstream buffers: a client that
  // stops taking packets is asked for no more input.
  static constexpr int kInputDepth = 4;
  static constexpr int kOutputDepth = 4;

  explicit AsyncVideoEncoder(VideoCodec codec);

  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;

 protected:
  HRESULT check_unlocked() const override;
  bool holds_work() const override;
  void types_changed() override;

 private:
  // The codec part, on the engine's thread (flush on the client's).
  HRESULT process(IMFSample *input, AsyncOutputs &outputs) override;
  HRESULT drain(AsyncOutputs &outputs) override;
  void flush() override;

  HRESULT set_device_manager(ULONG_PTR param);

  // What an input is checked against and read with.
  struct InputSide {
    SharedCodec<AvVideoEncoder> encoder;  // null until both types are set
    Nv12InputLayout layout;
    ComRef<ID3D11Device> device;  // textures must be of this device
  };
  // A copy of the input side, taken under the input lock.
  InputSide input_side() const;

  // The input lock (rank 3 of lock_hierarchy.h): guards input_ and bound_;
  // held by ProcessInput while it copies a picture. Never held while
  // encoding, so input goes in meanwhile.
  mutable std::mutex input_mutex_;
  InputSide input_;
  BoundDevice bound_;

  AsyncTransformEngine engine_;  // last: its thread stops before anything above goes
};

// A new asynchronous encoder for `codec`, as the registry's factory makes it.
HRESULT create_async_video_encoder(VideoCodec codec, IMFTransform **transform);

}  // namespace platform::codecs
