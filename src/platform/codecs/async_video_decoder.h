// The asynchronous device-bound decoder transform (H.264 and HEVC on
// libavcodec), shaped like a hardware decoder: it needs the device of an
// IMFDXGIDeviceManager (MFT_MESSAGE_SET_D3D_MANAGER), an AsyncTransformEngine
// decodes on its own thread, asks for access units with METransformNeedInput,
// announces each picture with METransformHaveOutput and the end of a drain
// with METransformDrainComplete. Pictures come in the surfaces of a pool
// (slices of one NV12 texture array on the device); a stream change (the
// first format, when the input type had no frame size, or a new coded size or
// cropping window) comes out as MF_E_TRANSFORM_STREAM_CHANGE before the first
// picture of the new format.
//
// Locks (lock_hierarchy.h): the engine's part lock is held while the part
// decodes and while it waits for a free surface. The type lock (rank 2) and
// the device lock (rank 3) are held briefly, never together, never while
// decoding or waiting; the pool's lock is a leaf. A wait for a surface is
// made only while no format change put out waits to be heard and no flush is
// on its way, so a client that needs the part lock (to hear a format change,
// to flush) never finds it held by a wait that only that client could end.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/codecs/async_transform_engine.h"
#include "platform/codecs/av_video_decoder.h"
#include "platform/codecs/bound_device.h"
#include "platform/codecs/decoder_transform.h"
#include "platform/codecs/surface_allocator.h"
#include "platform/codecs/surface_pool.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

class AsyncVideoDecoder final : public VideoDecoderTransform<emu::AsyncTransformBase<>>,
                                private AsyncCodecPart {
 public:
  // Access units asked for at once (queued or being decoded).
  static constexpr int kInputDepth = 2;
  // Surfaces of a pool.
  static constexpr UINT kSurfaces = 10;

  explicit AsyncVideoDecoder(VideoCodec codec);
  ~AsyncVideoDecoder() override;

  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;

 protected:
  HRESULT check_unlocked() const override;
  void adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const override;

 private:
  // The codec part, on the engine's thread (flush on the client's).
  HRESULT process(IMFSample *input, AsyncOutputs &outputs) override;
  HRESULT drain(AsyncOutputs &outputs) override;
  void flush() override;
  void output_format_changed(IMFMediaType *offered_type) override;

  // Turns decoded pictures into outputs: a format change where the format
  // moves, then a sample naming a surface for each picture.
  HRESULT deliver(std::deque<DecodedPicture> &pictures, AsyncOutputs &outputs);
  // A free surface of `format` into `pool` and `index`, waiting while the
  // client holds every surface; a fresh pool where nothing could come back.
  // `pool` and `named_here` (surfaces of it named by this call's samples)
  // carry over from one picture to the next. S_FALSE: a flush is coming,
  // the picture is dropped.
  // `luma_in_place`: the picture's luma is in that surface already (decoded
  // there), which was taken rather than a free one.
  HRESULT acquire_surface(const SurfaceFormat &format, const DecodedPicture &picture,
                          uint64_t changes_before_call, std::shared_ptr<SurfacePool> &pool,
                          std::vector<bool> &named_here, UINT &index, bool &luma_in_place);
  // Whether a wait for a surface can end: no flush is coming, and every
  // format change put out before this call was heard (a client on its way
  // to one takes the part lock, which the wait holds).
  bool may_wait_for_surface(uint64_t changes_before_call) const;
  void wake_surface_wait();
  HRESULT set_device_manager(ULONG_PTR param);

  // Gives the decoder's pictures their memory, on libavcodec's threads.
  SurfaceAllocator allocator_;
  // The engine's thread alone uses these (its calls never overlap).
  AvVideoDecoder decoder_;
  bool announced_known_ = false;
  std::optional<SurfaceFormat> announced_;  // format of the last picture put out

  // The device lock (rank 3): guards the device and the current pool.
  std::mutex device_mutex_;
  BoundDevice bound_;
  std::shared_ptr<SurfacePool> pool_;
  bool closing_ = false;  // the transform is going: no pool is made or waited on
  std::atomic<bool> flushing_{false};
  // Format changes put out, and heard by the client (output_format_changed).
  std::atomic<uint64_t> changes_announced_{0};
  std::atomic<uint64_t> changes_heard_{0};

  AsyncTransformEngine engine_;  // last: its thread stops before anything above goes
};

HRESULT create_async_video_decoder(VideoCodec codec, IMFTransform **transform);

}  // namespace platform::codecs
