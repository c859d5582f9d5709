// The encoder handle's record, made of typed parts, each with its own
// teardown. Only the encoder worker touches it (the last-error text apart,
// which the host reads after a call has returned).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com_ref.h"
#include "mfenc/staging_ring.h"
#include "mfhost/event_credits.h"
#include "mfhost/last_error_text.h"
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/dxgi.h"
#include "platform/mf.h"

namespace quorix::mfenc {

inline constexpr uint32_t kExtradataCapacity = 256;
inline constexpr size_t kMftNameSize = 128;

enum class FaultMode : uint32_t { kNone = 0, kDrainNeverFinishes = 1, kNoOutput = 2 };

// The encoder transform and what the pipeline keeps about it.
struct EncoderCore {
  ComRef<IMFTransform> mft;
  int32_t width = 0;
  int32_t height = 0;
  int64_t frame_duration = 0;  // 100-ns units
  uint8_t extradata[kExtradataCapacity] = {};
  uint32_t extradata_length = 0;
  ComRef<IMFMediaEventGenerator> event_generator;  // asynchronous MFTs only
  uint32_t async = 0;
  uint32_t hardware = 0;
  mfhost::EventCredits credits;  // asynchronous MFTs' events, and the drain state
  int32_t stream_change_count = 0;
  FaultMode fault_mode = FaultMode::kNone;
  char mft_name[kMftNameSize] = {};  // UTF-8, NUL-terminated; empty without a name
  mfhost::LastErrorText import_error;

  // The core goes down in two steps: its event generator before every other
  // part, its transform after all of them.
  void release_event_generator() noexcept;
  // Ends streaming (no drain, no flush: what the encoder holds is dropped)
  // and releases the transform.
  void end_streaming_and_release() noexcept;
};

// The Direct3D 11 device of a hardware encoder and the manager that hands it
// to the transform. Empty for the software fallback.
struct DeviceBinding {
  ComRef<ID3D11Device> encoder_device;
  ComRef<IMFDXGIDeviceManager> device_manager;
  uint32_t reset_token = 0;

  // The manager, then the device.
  void release() noexcept;
};

// One host texture made readable by the encoder device's video processor.
// The entry is usable exactly when its input view is present.
struct ImportEntry {
  ComRef<ID3D11Texture2D> source;  // the host's texture, the key (by identity)
  ComRef<ID3D11Texture2D> opened;  // the same texture on the encoder device
  ComRef<ID3D11VideoProcessorInputView> input_view;
  ComRef<IDXGIKeyedMutex> keyed_mutex;  // when the opened texture has one

  bool holds_import() const { return source || opened; }
  // The keyed mutex, the input view, the opened texture, the source texture.
  void release() noexcept;
};

// The four most recent imports, replaced in turn.
struct ImportCache {
  static constexpr int kEntries = 4;
  ImportEntry entries[kEntries];
  int32_t next_entry = 0;  // the entry the next import fills

  // Entries 0 to 3.
  void release() noexcept;
};

// The video processor of the encoder device and what it is reached through,
// made once on the first conversion.
struct VideoProcessing {
  ComRef<ID3D11DeviceContext> immediate_context;
  ComRef<ID3D11VideoDevice> video_device;
  ComRef<ID3D11VideoContext> video_context;
  ComRef<ID3D11VideoProcessorEnumerator> enumerator;
  ComRef<ID3D11VideoProcessor> processor;

  // The processor, the enumerator, the video context, the video device and
  // the immediate context.
  void release() noexcept;
};

// Input from Direct3D 11 textures, each part with its own teardown;
// release() takes them down in this order: the import cache, entries 0 to 3;
// the last submitted texture with the staging ring's completion query; the
// staging ring, output view then texture of slot 0 to 3; the video
// processing objects.
struct GpuInput {
  ImportCache import_cache;
  ComRef<ID3D11Texture2D> last_submitted_texture;  // the texture the encoder took last
  StagingRing staging_ring;
  VideoProcessing video_processing;

  void release() noexcept;
};

}  // namespace quorix::mfenc

// The opaque handle of the public header. Every reference is owned by the
// record and released once, by destroy or by whatever replaces it.
struct VideoEncoderShim {
  quorix::mfenc::EncoderCore core;
  quorix::mfenc::DeviceBinding binding;
  quorix::mfenc::GpuInput gpu_input;
};
