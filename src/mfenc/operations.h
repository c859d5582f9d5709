// The encoder operations that run on the worker. Each export posts one of
// these through on_worker.
#pragma once

#include <cstdint>

#include "mfenc/encoder_record.h"
#include "quorix_codecs.h"

namespace quorix::mfenc {

struct EncoderSettings {
  int32_t codec = 0;  // 1 HEVC, anything else H.264
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitrate = 0;             // 0 or less: default
  int32_t fps_num = 0;             // 0 or less: default
  int32_t fps_den = 0;             // 0 or less: default
  int32_t reserved = 0;            // accepted and ignored
  ID3D11Device *device = nullptr;  // the host's, optional
};

// Selection and setup.
VideoEncoderShim *create_encoder(const EncoderSettings &settings) noexcept;
int32_t destroy_encoder(VideoEncoderShim *encoder) noexcept;
int32_t has_encoder_mft(int32_t codec) noexcept;
int32_t list_hardware_encoders(int32_t codec, char *buffer, int32_t capacity) noexcept;
int32_t is_hardware(const VideoEncoderShim *encoder) noexcept;
int32_t get_mft_name(const VideoEncoderShim *encoder, char *buffer, int32_t capacity) noexcept;
int32_t has_d3d11(const VideoEncoderShim *encoder) noexcept;

// Pipeline.
int32_t send_nv12(VideoEncoderShim *encoder, const uint8_t *data, int32_t size,
                  int64_t timestamp_us, int32_t clean_point) noexcept;
int32_t receive_packet(VideoEncoderShim *encoder, EncoderPacket *packet) noexcept;
int32_t start_drain(VideoEncoderShim *encoder) noexcept;
int32_t drain_state(VideoEncoderShim *encoder) noexcept;
int32_t get_extradata(const VideoEncoderShim *encoder, uint8_t *buffer, int32_t capacity) noexcept;
int32_t set_fault(VideoEncoderShim *encoder, int32_t mode) noexcept;

// Caller-thread query of the last-error text (no worker).
int32_t last_import_error(const VideoEncoderShim *encoder, char *buffer, int32_t capacity) noexcept;

// Texture input: textures of the encoder device as they are, shared NV12
// textures by NT handle, and the last texture again.
int32_t mfenc_submit_texture(VideoEncoderShim &encoder, ID3D11Texture2D *texture,
                             int64_t timestamp_us, int32_t clean_point) noexcept;
int32_t send_d3d11(VideoEncoderShim *encoder, HANDLE shared_handle, int64_t timestamp_us,
                   int32_t clean_point) noexcept;
int32_t repeat_last(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) noexcept;

// RGB textures of any device, converted on the GPU through the staging ring.
// mfenc_blt_to_slot: the slot converted into, -1 error, -2 every slot held.
int32_t send_d3d11_texture(VideoEncoderShim *encoder, ID3D11Texture2D *texture,
                           int64_t timestamp_us, int32_t clean_point) noexcept;
int32_t mfenc_ensure_vp(VideoEncoderShim &encoder) noexcept;
int32_t mfenc_blt_to_slot(VideoEncoderShim &encoder, ID3D11Texture2D *texture) noexcept;

// The import cache: the entry (0 to 3) whose input view shows `texture`, or
// -1; the release of one entry; the release of every import.
int32_t mfenc_import_texture(VideoEncoderShim &encoder, ID3D11Texture2D *texture) noexcept;
void mfenc_release_import(VideoEncoderShim &encoder, int32_t index) noexcept;
int32_t invalidate_imports(VideoEncoderShim *encoder) noexcept;

// Diagnostics: devices and test textures on the caller's thread, the luma
// sum of one conversion on the worker.
ID3D11Device *test_plain_device() noexcept;
void test_release(void *object) noexcept;
ID3D11Texture2D *test_shared_texture(int32_t width, int32_t height, int32_t pattern,
                                     int32_t keyed_nt, int32_t rgba) noexcept;
int64_t mfenc_blt_luma_sum(VideoEncoderShim *encoder, ID3D11Texture2D *texture) noexcept;

}  // namespace quorix::mfenc
