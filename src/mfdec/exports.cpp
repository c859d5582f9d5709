// The video decoder's exports: thin calls into the decoder's operations,
// which run on the caller's thread.
#include "mfdec/operations.h"
#include "quorix_codecs.h"

using namespace quorix::mfdec;

extern "C" {

// The two unnamed pointers are ignored. A null device makes the decoder create its own; otherwise
// it must point to an ID3D11Device.
QUORIX_API VideoDecoderShim *quorix_shim_mfdec_create(void *device, int32_t codec, const void *,
                                                      const void *, int32_t width,
                                                      int32_t height) noexcept {
  return create_decoder(static_cast<ID3D11Device *>(device), codec, width, height);
}

// Frames already received stay valid, since receiving moved their handle and texture to the host.
QUORIX_API void quorix_shim_mfdec_destroy(VideoDecoderShim *decoder) noexcept {
  destroy_decoder(decoder);
}

QUORIX_API int32_t quorix_shim_mfdec_has_hardware(int32_t codec) noexcept {
  return has_hardware_decoder(codec);
}

QUORIX_API int32_t quorix_shim_mfdec_send(VideoDecoderShim *decoder, const uint8_t *data,
                                          int32_t length, int64_t timestamp_us,
                                          int32_t keyframe) noexcept {
  return send_unit(decoder, data, length, timestamp_us, keyframe);
}

// Gives 1 with a frame, 0 when none is ready and -1 for a null argument. The host then owns the
// frame's handle and texture.
QUORIX_API int32_t quorix_shim_mfdec_receive(VideoDecoderShim *decoder,
                                             DecodedVideoFrame *frame) noexcept {
  return receive_frame(decoder, frame);
}

// Pictures that come out are queued and fetched by later receive calls. The result is 0 even when
// the drain stops at its limit.
QUORIX_API int32_t quorix_shim_mfdec_drain(VideoDecoderShim *decoder) noexcept {
  return drain_decoder(decoder);
}

// The decoder is not used, so a frame can be given back after its decoder is destroyed.
QUORIX_API void quorix_shim_mfdec_release_frame(VideoDecoderShim *, void *shared_handle,
                                                void *texture) noexcept {
  release_frame(shared_handle, static_cast<ID3D11Texture2D *>(texture));
}

// Zero width and height select the whole texture: 1920x1080 needs (1080 + 540) * 1920 = 3110400
// bytes, which is also the return value.
QUORIX_API int32_t quorix_shim_mfdec_map_nv12(VideoDecoderShim *decoder, void *texture,
                                              uint8_t *destination, int32_t capacity) noexcept {
  return map_nv12_region(decoder, static_cast<ID3D11Texture2D *>(texture), 0, 0, 0, 0, destination,
                         capacity);
}

// An odd origin is rounded down to even, so x = 3 reads from column 2, and the size is clipped to
// the texture. Returns -3 for an origin outside it and -2 for too small a capacity.
QUORIX_API int32_t quorix_shim_mfdec_map_nv12_region(VideoDecoderShim *decoder, void *texture,
                                                     int32_t x, int32_t y, int32_t w, int32_t h,
                                                     uint8_t *destination,
                                                     int32_t capacity) noexcept {
  return map_nv12_region(decoder, static_cast<ID3D11Texture2D *>(texture), x, y, w, h, destination,
                         capacity);
}

}  // extern "C"
