// The asynchronous device-bound encoder transform (H.264 on libx264, HEVC on
// libx265), shaped like a hardware encoder: it encodes on its own thread,
// asks for input with METransformNeedInput, announces each packet with
// METransformHaveOutput and the end of a drain with METransformDrainComplete.
// It takes NV12 memory buffers and NV12 textures of the device its
// IMFDXGIDeviceManager holds, and keeps each input sample until it has
// encoded it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "common/com_ref.h"
#include "platform/codecs/encoder_transform.h"
#include "platform/codecs/nv12_sample_reader.h"
#include "platform/d3d11.h"
#include "platform/emu/transform_base.h"

namespace platform::codecs {

class AsyncVideoEncoder final : public VideoEncoderTransform<emu::AsyncTransformBase<ICodecAPI>> {
 public:
  // Input requests outstanding at once (samples asked for, queued or encoding).
  static constexpr int kInputDepth = 2;

  explicit AsyncVideoEncoder(VideoCodec codec);
  ~AsyncVideoEncoder() override;

  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample *sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override;

 protected:
  HRESULT check_unlocked() const override;
  bool holds_work() const override;
  void adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const override;
  void types_changed() override;

 private:
  struct Work {
    ComRef<IMFSample> sample;  // a frame; null for the drain command and once the worker took it
    bool drain = false;
  };

  void run();
  // Encodes `work`, taken from the queue in `generation`; nothing if a flush came since.
  void encode_one(const Work &work, std::uint64_t generation, std::vector<EncodedPacket> &produced,
                  HRESULT &error);
  // Retires the queue's front (a frame or, if `drain`, the drain command):
  // hands its packets out and posts its events.
  void finish_locked(bool drain, std::vector<EncodedPacket> &produced, HRESULT error);
  // Posts METransformNeedInput until kInputDepth requests are outstanding.
  void request_input_locked();
  size_t queued_frames_locked() const;
  HRESULT set_device_manager(ULONG_PTR param);
  HRESULT flush();

  // Guarded by queue_mutex_ (taken after state_mutex_ when both are needed).
  mutable std::mutex queue_mutex_;
  std::condition_variable work_arrived_;
  std::deque<Work> work_;            // front: being encoded, its sample with the worker
  std::deque<EncodedPacket> ready_;  // announced by METransformHaveOutput, not yet taken
  int requested_ = 0;                // METransformNeedInput posted, not yet answered
  bool streaming_ = false;           // START_OF_STREAM seen, no drain since
  bool drain_pending_ = false;
  bool restart_after_drain_ = false;  // START_OF_STREAM arrived while draining
  std::uint64_t generation_ = 0;      // a flush drops results of earlier work
  // The worker's own reference to the frame it encodes; a flush waits for an
  // older generation's to go, so that nothing refers to a flushed sample.
  bool in_flight_ = false;
  std::uint64_t in_flight_generation_ = 0;
  std::condition_variable work_released_;
  bool stopping_ = false;
  bool has_layout_ = false;
  Nv12InputLayout layout_;
  ComRef<IMFDXGIDeviceManager> device_manager_;
  ComRef<ID3D11Device> device_;  // the manager's device: textures must be its own

  std::thread worker_;  // last: starts once everything above exists
};

// A new asynchronous encoder for `codec`, as the registry's factory makes it.
HRESULT create_async_video_encoder(VideoCodec codec, IMFTransform **transform);

}  // namespace platform::codecs
