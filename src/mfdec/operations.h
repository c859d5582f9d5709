// What the exports run, and the internal steps they share.
#pragma once

#include <cstdint>

#include "mfdec/decoder_record.h"
#include "quorix_codecs.h"

namespace quorix::mfdec {

VideoDecoderShim *create_decoder(ID3D11Device *host_device, int32_t codec, int32_t width,
                                 int32_t height) noexcept;
void destroy_decoder(VideoDecoderShim *decoder) noexcept;
int32_t has_hardware_decoder(int32_t codec) noexcept;

int32_t send_unit(VideoDecoderShim *decoder, const uint8_t *data, int32_t length,
                  int64_t timestamp_us, int32_t keyframe) noexcept;
int32_t receive_frame(VideoDecoderShim *decoder, DecodedVideoFrame *frame) noexcept;
int32_t drain_decoder(VideoDecoderShim *decoder) noexcept;
void release_frame(HANDLE shared_handle, ID3D11Texture2D *texture) noexcept;
int32_t map_nv12_region(VideoDecoderShim *decoder, ID3D11Texture2D *texture, int32_t x, int32_t y,
                        int32_t w, int32_t h, uint8_t *destination, int32_t capacity) noexcept;

// Steps shared by create and the decode loop.
// Chooses the first NV12 output type the transform offers; 0, or -1.
int32_t select_output_type(VideoDecoderShim &decoder) noexcept;
// Reads the coded size and display area from an output type.
void read_display_area(VideoDecoderShim &decoder, IMFMediaType *type) noexcept;
// BEGIN_STREAMING and START_OF_STREAM, once per handle.
void start_streaming(VideoDecoderShim &decoder) noexcept;
// Asynchronous transforms: queued units go in against the transform's
// requests until either runs out or it refuses one.
void feed_queued_units(VideoDecoderShim &decoder) noexcept;
// One ProcessOutput; a picture it gives is captured into frame_queue.
void pull_output(VideoDecoderShim &decoder) noexcept;
// Copies a decoded picture into a shareable texture of the shim's own.
void capture_frame(VideoDecoderShim &decoder, IMFSample *sample, int64_t timestamp_us) noexcept;

}  // namespace quorix::mfdec
