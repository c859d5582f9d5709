// The encoder handle's record. Only the encoder worker touches it (the
// last-error text apart, which the host reads after a call has returned).
#pragma once

#include <cstdint>

#include "common/com_ref.h"
#include "mfenc/import_error.h"
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace quorix::mfenc {

inline constexpr uint32_t kExtradataCapacity = 256;
inline constexpr size_t kMftNameSize = 128;
inline constexpr int kStagingSlots = 4;
inline constexpr int kImportCacheEntries = 4;

// One opened host texture, kept by the texture import path.
struct ImportCacheEntry {
  ComRef<ID3D11Texture2D> source_texture;
  ComRef<ID3D11Texture2D> opened_texture;
  ComRef<IUnknown> input_view;
  ComRef<IUnknown> keyed_mutex;
};

enum class FaultMode : uint32_t { kNone = 0, kDrainNeverFinishes = 1, kNoOutput = 2 };

}  // namespace quorix::mfenc

// The opaque handle of the public header. Every reference is owned by the
// record and released once, by destroy or by whatever replaces it.
struct VideoEncoderShim {
  ComRef<IMFTransform> mft;
  int32_t width = 0;
  int32_t height = 0;
  int64_t frame_duration = 0;  // 100-ns units
  uint8_t extradata[quorix::mfenc::kExtradataCapacity] = {};
  uint32_t extradata_length = 0;
  ComRef<IMFMediaEventGenerator> event_generator;  // asynchronous MFTs only
  uint32_t async = 0;
  uint32_t hardware = 0;
  int32_t need_input_credits = 0;
  int32_t have_output_credits = 0;
  uint32_t draining = 0;
  uint32_t drain_complete = 0;
  uint32_t stream_ended = 0;
  int32_t stream_change_count = 0;
  quorix::mfenc::FaultMode fault_mode = quorix::mfenc::FaultMode::kNone;
  char mft_name[quorix::mfenc::kMftNameSize] = {};
  ComRef<ID3D11Device> encoder_device;
  ComRef<IMFDXGIDeviceManager> device_manager;
  uint32_t reset_token = 0;
  // GPU colour conversion, made on first use by the texture paths.
  ComRef<ID3D11DeviceContext> immediate_context;
  ComRef<IUnknown> video_device;
  ComRef<IUnknown> video_context;
  ComRef<IUnknown> processor_enumerator;
  ComRef<IUnknown> video_processor;
  ComRef<ID3D11Texture2D> staging_textures[quorix::mfenc::kStagingSlots];
  ComRef<IUnknown> output_views[quorix::mfenc::kStagingSlots];
  int32_t idle_reference_counts[quorix::mfenc::kStagingSlots] = {};
  int32_t next_slot = 0;
  int32_t busy_streak = 0;
  ComRef<ID3D11Query> completion_query;
  ComRef<ID3D11Texture2D> last_submitted_texture;
  quorix::mfenc::ImportError import_error;
  quorix::mfenc::ImportCacheEntry import_cache[quorix::mfenc::kImportCacheEntries];
  int32_t next_cache_entry = 0;
};
