// The encoder's exports. Each one posts its operation to the worker through
// on_worker; the first argument is what the export returns when the worker
// cannot be used.
#include <cstdlib>

#include "mfenc/on_worker.h"
#include "mfenc/operations.h"
#include "quorix_codecs.h"

using namespace quorix::mfenc;

extern "C" {

// A null result therefore also covers a worker that cannot be used. The seven numbers and the
// device go into EncoderSettings by position, so their order here must follow the order of its
// fields. The cast from void* makes no QueryInterface call: the host has to pass an ID3D11Device
// pointer itself, not another interface of the same object.
QUORIX_API VideoEncoderShim *quorix_shim_mfenc_create(int32_t codec, int32_t width, int32_t height,
                                                      int32_t bitrate, int32_t fps_num,
                                                      int32_t fps_den, int32_t reserved,
                                                      void *device) noexcept {
  return on_worker(nullptr, create_encoder,
                   EncoderSettings{codec, width, height, bitrate, fps_num, fps_den, reserved,
                                   static_cast<ID3D11Device *>(device)});
}

QUORIX_API int32_t quorix_shim_mfenc_destroy(VideoEncoderShim *encoder) noexcept {
  return on_worker(0, destroy_encoder, encoder);
}

// Falls back to 0, not to the -1 of the send and receive exports, so a caller testing for nonzero
// takes an unusable worker as a no.
QUORIX_API int32_t quorix_shim_mfenc_has_mft(int32_t codec) noexcept {
  return on_worker(0, has_encoder_mft, codec);
}

// Unlike has_mft, this falls back to -1, so the two exports need different checks for an unusable
// worker.
QUORIX_API int32_t quorix_shim_mfenc_list_hw(int32_t codec, char *buffer,
                                             int32_t capacity) noexcept {
  return on_worker(-1, list_hardware_encoders, codec, buffer, capacity);
}

// As with has_mft, 0 is also the answer when the worker cannot be used, so a 0 alone does not
// prove that the encoder was asked.
QUORIX_API int32_t quorix_shim_mfenc_is_hardware(VideoEncoderShim *encoder) noexcept {
  return on_worker(0, is_hardware, encoder);
}

// The fallback is 0 here, while get_extradata, which also fills a caller's buffer, falls back to
// -1.
QUORIX_API int32_t quorix_shim_mfenc_get_mft_name(VideoEncoderShim *encoder, char *buffer,
                                                  int32_t capacity) noexcept {
  return on_worker(0, get_mft_name, encoder, buffer, capacity);
}

QUORIX_API int32_t quorix_shim_mfenc_has_d3d11(VideoEncoderShim *encoder) noexcept {
  return on_worker(0, has_d3d11, encoder);
}

// Forwards the pointer and the size as given; nothing is copied or checked at this level.
QUORIX_API int32_t quorix_shim_mfenc_send_nv12(VideoEncoderShim *encoder, const uint8_t *data,
                                               int32_t size, int64_t timestamp_us,
                                               int32_t clean_point) noexcept {
  return on_worker(-1, send_nv12, encoder, data, size, timestamp_us, clean_point);
}

QUORIX_API int32_t quorix_shim_mfenc_receive(VideoEncoderShim *encoder,
                                             EncoderPacket *packet) noexcept {
  return on_worker(-1, receive_packet, encoder, packet);
}

QUORIX_API int32_t quorix_shim_mfenc_drain(VideoEncoderShim *encoder) noexcept {
  return on_worker(-1, start_drain, encoder);
}

QUORIX_API int32_t quorix_shim_mfenc_drain_state(VideoEncoderShim *encoder) noexcept {
  return on_worker(-1, drain_state, encoder);
}

QUORIX_API int32_t quorix_shim_mfenc_get_extradata(VideoEncoderShim *encoder, uint8_t *buffer,
                                                   int32_t capacity) noexcept {
  return on_worker(-1, get_extradata, encoder, buffer, capacity);
}

QUORIX_API int32_t quorix_shim_mfenc_set_fault(VideoEncoderShim *encoder, int32_t mode) noexcept {
  return on_worker(-1, set_fault, encoder, mode);
}

// HANDLE is itself a void pointer, so the cast changes the type and nothing else. The handle is
// neither duplicated nor closed here.
QUORIX_API int32_t quorix_shim_mfenc_send_d3d11(VideoEncoderShim *encoder, void *shared_handle,
                                                int64_t timestamp_us,
                                                int32_t clean_point) noexcept {
  return on_worker(-1, send_d3d11, encoder, static_cast<HANDLE>(shared_handle), timestamp_us,
                   clean_point);
}

// Takes no picture, just the new timestamp and the clean-point flag.
QUORIX_API int32_t quorix_shim_mfenc_repeat_last(VideoEncoderShim *encoder, int64_t timestamp_us,
                                                 int32_t clean_point) noexcept {
  return on_worker(-1, repeat_last, encoder, timestamp_us, clean_point);
}

// The texture may belong to another device, since the import opens it on the encoder's own. A
// result of 1 means that no staging slot was free. The fallback -1 equals the operation's own
// failure value, so the number alone does not tell the two apart.
QUORIX_API int32_t quorix_shim_mfenc_send_d3d11_texture(VideoEncoderShim *encoder, void *texture,
                                                        int64_t timestamp_us,
                                                        int32_t clean_point) noexcept {
  return on_worker(-1, send_d3d11_texture, encoder, static_cast<ID3D11Texture2D *>(texture),
                   timestamp_us, clean_point);
}

// Returns how many cache entries held an import: with three textures cached the first call gives 3
// and a second one straight after gives 0. The cache keeps a reference to each source texture, so
// this is how a host gets those references dropped without waiting for eviction.
QUORIX_API int32_t quorix_shim_mfenc_invalidate_imports(VideoEncoderShim *encoder) noexcept {
  return on_worker(-1, invalidate_imports, encoder);
}

// The fallback is spelled int64_t{-1} to match the 64-bit result; a plain -1 would be an int.
QUORIX_API int64_t quorix_shim_mfenc_test_blt_luma_sum(VideoEncoderShim *encoder,
                                                       void *texture) noexcept {
  return on_worker(int64_t{-1}, mfenc_blt_luma_sum, encoder,
                   static_cast<ID3D11Texture2D *>(texture));
}

// The device and texture helpers run on the caller's thread and touch no
// encoder.
QUORIX_API void *quorix_shim_mfenc_test_plain_device(void) noexcept {
  return test_plain_device();
}

QUORIX_API void quorix_shim_mfenc_test_device_release(void *device) noexcept {
  test_release(device);
}

QUORIX_API void quorix_shim_mfenc_test_texture_release(void *texture) noexcept {
  test_release(texture);
}

// The shortest of three forms over test_shared_texture: keyed_nt and rgba are both fixed at 0.
QUORIX_API void *quorix_shim_mfenc_test_shared_bgra(int32_t width, int32_t height,
                                                    int32_t pattern) noexcept {
  return test_shared_texture(width, height, pattern, 0, 0);
}

// Lets the caller choose keyed_nt, with rgba still 0.
QUORIX_API void *quorix_shim_mfenc_test_shared_bgra_ex(int32_t width, int32_t height,
                                                       int32_t pattern, int32_t keyed_nt) noexcept {
  return test_shared_texture(width, height, pattern, keyed_nt, 0);
}

QUORIX_API void *quorix_shim_mfenc_test_shared_fmt(int32_t width, int32_t height, int32_t pattern,
                                                   int32_t keyed_nt, int32_t rgba) noexcept {
  return test_shared_texture(width, height, pattern, keyed_nt, rgba);
}

// Runs on the caller's thread: it only releases a heap block.
QUORIX_API void quorix_shim_mfenc_free(void *buffer) noexcept {
  // The block must come from the malloc family of the same C runtime as this library. Null is
  // allowed and does nothing.
  std::free(buffer);
}

// Runs on the caller's thread, without a lock: the host asks after the call
// it wants explained has returned.
QUORIX_API int32_t quorix_shim_mfenc_last_import_error(VideoEncoderShim *encoder, char *buffer,
                                                       int32_t capacity) noexcept {
  // send_d3d11_texture clears the encoder's import_error as it begins, so the reason for a failed
  // send has to be fetched before the next send.
  return last_import_error(encoder, buffer, capacity);
}

}  // extern "C"
