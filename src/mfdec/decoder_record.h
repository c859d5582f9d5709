// The video decoder handle's record: the device and its manager, the decoder
// transform, what the shim knows of the output format, the queues of access
// units and captured frames, and the staging texture of the NV12 mapping.
// One thread uses a handle at a time; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "common/com_ref.h"
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace quorix::mfdec {

// A decoded picture copied into a texture of the shim's device, with the NT
// handle that shares it. Owns both until handed to the host.
struct CapturedFrame {
  ComRef<ID3D11Texture2D> texture;
  HANDLE shared_handle = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  int64_t timestamp_us = 0;

  CapturedFrame() = default;
  CapturedFrame(CapturedFrame &&other) noexcept
      : texture(std::move(other.texture)),
        shared_handle(std::exchange(other.shared_handle, nullptr)),
        width(other.width),
        height(other.height),
        crop_x(other.crop_x),
        crop_y(other.crop_y),
        timestamp_us(other.timestamp_us) {}
  CapturedFrame &operator=(CapturedFrame &&) = delete;
  CapturedFrame(const CapturedFrame &) = delete;
  // A frame never handed out: its handle is closed, then its texture released.
  ~CapturedFrame() {
    if (shared_handle) CloseHandle(shared_handle);
    texture.reset();
  }
};

// What an asynchronous transform has asked for and not yet been given. A
// request (METransformNeedInput) that comes while no unit waits is kept, and
// the next unit goes in against it; a refusal (MF_E_NOTACCEPTING) says the
// transform wants nothing now and clears them all.
struct InputRequests {
  int32_t unanswered = 0;
  // A drain finished: the transform asks for nothing until its stream starts
  // again.
  bool stream_ended = false;
  // The stream was started again: the next unit the transform takes is the
  // first after a discontinuity.
  bool discontinuity_pending = false;
};

}  // namespace quorix::mfdec

// The opaque handle of the public header.
struct VideoDecoderShim {
  ComRef<ID3D11Device> device;  // the host's (one reference of ours) or our own
  ComRef<ID3D11DeviceContext> context;
  ComRef<IMFDXGIDeviceManager> device_manager;
  UINT reset_token = 0;
  ComRef<IMFTransform> transform;
  ComRef<IMFMediaEventGenerator> event_generator;  // asynchronous transforms only
  int32_t codec = 0;                               // 1 HEVC, anything else H.264
  int32_t async = 0;
  int32_t output_type_set = 0;
  int32_t coded_width = 0;
  int32_t coded_height = 0;
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  int32_t display_width = 0;
  int32_t display_height = 0;
  int32_t streaming_started = 0;
  int32_t draining = 0;
  std::deque<ComRef<IMFSample>> input_queue;  // asynchronous transforms only
  std::deque<quorix::mfdec::CapturedFrame> frame_queue;
  ComRef<ID3D11Texture2D> staging_texture;
  int32_t staging_width = 0;
  int32_t staging_height = 0;
  quorix::mfdec::InputRequests input_requests;  // asynchronous transforms only
};
