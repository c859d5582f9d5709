/*
 * quorix_codecs.h - the public interface of libquorix_tools_codecs_native.
 *
 * A flat C ABI: every function is extern "C", takes plain integers, floats
 * and pointers, never throws and never writes to a file or standard stream
 * unless a documented debug switch asks for it. Handles are opaque; blocks of
 * data handed out by the library (LibraryBuffer) are released with the
 * family's free function.
 *
 * Usable from C (C99 or later) and C++.
 */
#ifndef QUORIX_CODECS_H
#define QUORIX_CODECS_H

#include <stddef.h>
#include <stdint.h>

#define QUORIX_VERSION_MAJOR 0
#define QUORIX_VERSION_MINOR 1
#define QUORIX_VERSION_PATCH 0

#if defined(_WIN32)
#if defined(QUORIX_BUILDING_LIBRARY)
#define QUORIX_API __declspec(dllexport)
#else
#define QUORIX_API __declspec(dllimport)
#endif
#else
#define QUORIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUORIX_NOEXCEPT noexcept
extern "C" {
#else
#define QUORIX_NOEXCEPT
#endif

/* ------------------------------------------------------------------------
 * Library buffers
 *
 * Releases a block the library allocated and handed out (decoded PCM, AAC
 * blocks, encoder packets). Null is accepted and ignored.
 * ------------------------------------------------------------------------ */
QUORIX_API void quorix_sw_free(void *buffer) QUORIX_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Opus (libopus, float API)
 *
 * PCM is interleaved 32-bit float; every count of PCM is in frames (one
 * sample of every channel). Decode and encode return libopus's result
 * unchanged (a count, or a negative OPUS_* error); -1 for a null handle or
 * buffer. Both handle kinds share one layout, so the queries and the two
 * destroy functions accept either.
 * ------------------------------------------------------------------------ */
typedef struct OpusDecoderHandle OpusDecoderHandle;
typedef struct OpusEncoderHandle OpusEncoderHandle;

/* channels 1 or 2; a sample rate libopus accepts. Null on failure. */
QUORIX_API OpusDecoderHandle *quorix_opus_create(int32_t sample_rate,
                                                 int32_t channels) QUORIX_NOEXCEPT;
/* A null packet asks for concealment of a lost packet. */
QUORIX_API int32_t quorix_opus_decode(OpusDecoderHandle *decoder, const uint8_t *packet,
                                      int32_t packet_length, float *pcm,
                                      int32_t capacity_frames) QUORIX_NOEXCEPT;
QUORIX_API void quorix_opus_destroy(void *handle) QUORIX_NOEXCEPT;
/* application: 2048 VOIP, 2051 restricted low delay, anything else AUDIO
   (2049). bitrate <= 0 keeps libopus's automatic bitrate. VBR is on. */
QUORIX_API OpusEncoderHandle *quorix_opus_enc_create(int32_t sample_rate, int32_t channels,
                                                     int32_t bitrate,
                                                     int32_t application) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_opus_enc_encode(OpusEncoderHandle *encoder, const float *pcm,
                                          int32_t frames, uint8_t *packet,
                                          int32_t capacity_bytes) QUORIX_NOEXCEPT;
/* The encoder's lookahead in frames, or 0. */
QUORIX_API int32_t quorix_opus_enc_lookahead(OpusEncoderHandle *encoder) QUORIX_NOEXCEPT;
QUORIX_API void quorix_opus_enc_destroy(void *handle) QUORIX_NOEXCEPT;
/* Creation values of either handle kind; 0 for null. */
QUORIX_API int32_t quorix_opus_channels(const void *handle) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_opus_sample_rate(const void *handle) QUORIX_NOEXCEPT;
/* The constant text "USE_ALLOCA"; not to be released. */
QUORIX_API const char *quorix_opus_scratch_mode(void) QUORIX_NOEXCEPT;

/* ------------------------------------------------------------------------
 * MP3 / FLAC / Ogg Vorbis file decoders
 *
 * One-shot decode: returns frames decoded (or -1) and stores a LibraryBuffer
 * of interleaved float PCM in *pcm, released with quorix_sw_free. The input
 * is read only during the call. channels and sample_rate may be null.
 *
 * Streams copy the input once at open, so the host may release its bytes
 * as soon as open returns. A handle of one format must only be given to
 * that format's functions. total_frames may be null (for MP3 the total is
 * then not computed). Seek returns 1 on success, 0 on failure.
 * ------------------------------------------------------------------------ */
typedef struct AudioStreamHandle AudioStreamHandle;

QUORIX_API int32_t quorix_mp3_decode(const uint8_t *data, int32_t length, float **pcm,
                                     int32_t *channels, int32_t *sample_rate) QUORIX_NOEXCEPT;
QUORIX_API AudioStreamHandle *quorix_mp3_stream_open(const uint8_t *data, int32_t length,
                                                     int32_t *channels, int32_t *sample_rate,
                                                     uint64_t *total_frames) QUORIX_NOEXCEPT;
QUORIX_API uint64_t quorix_mp3_stream_read(AudioStreamHandle *stream, float *pcm,
                                           int32_t frames) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_mp3_stream_seek(AudioStreamHandle *stream, int64_t frame) QUORIX_NOEXCEPT;
QUORIX_API void quorix_mp3_stream_close(AudioStreamHandle *stream) QUORIX_NOEXCEPT;

QUORIX_API int32_t quorix_flac_decode(const uint8_t *data, int32_t length, float **pcm,
                                      int32_t *channels, int32_t *sample_rate) QUORIX_NOEXCEPT;
QUORIX_API AudioStreamHandle *quorix_flac_stream_open(const uint8_t *data, int32_t length,
                                                      int32_t *channels, int32_t *sample_rate,
                                                      uint64_t *total_frames) QUORIX_NOEXCEPT;
QUORIX_API uint64_t quorix_flac_stream_read(AudioStreamHandle *stream, float *pcm,
                                            int32_t frames) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_flac_stream_seek(AudioStreamHandle *stream,
                                           int64_t frame) QUORIX_NOEXCEPT;
QUORIX_API void quorix_flac_stream_close(AudioStreamHandle *stream) QUORIX_NOEXCEPT;

QUORIX_API int32_t quorix_vorbis_decode(const uint8_t *data, int32_t length, float **pcm,
                                        int32_t *channels, int32_t *sample_rate) QUORIX_NOEXCEPT;
QUORIX_API AudioStreamHandle *quorix_vorbis_stream_open(const uint8_t *data, int32_t length,
                                                        int32_t *channels, int32_t *sample_rate,
                                                        uint64_t *total_frames) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_vorbis_stream_read(AudioStreamHandle *stream, float *pcm,
                                             int32_t frames) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_vorbis_stream_seek(AudioStreamHandle *stream,
                                             int64_t frame) QUORIX_NOEXCEPT;
QUORIX_API void quorix_vorbis_stream_close(AudioStreamHandle *stream) QUORIX_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Pixel conversion
 *
 * full_range: 0 limited (luma 16-235), non-zero full. matrix: 1 BT.709,
 * 2 BT.2020, any other value BT.601. Pitches are in bytes; zero or negative
 * means the layout's default. RGBA output is packed, 4 * width bytes a row,
 * alpha 255. A null pointer or a non-positive size writes nothing.
 *
 * 10-bit planar words are little-endian and shifted right by 2 (bits above
 * bit 9 are not masked); P010 uses the high byte of each word.
 *
 * NV12 and P010 with an odd width and the default chroma pitch (width
 * bytes, 2 * width for P010): such a row holds no whole (U, V) pair for the
 * last column, so that column takes the chroma of the last whole pair of its
 * row (a frame one pixel wide has none and converts with neutral chroma,
 * U = V = 128). Nothing outside ceil(h/2) rows of the default pitch is read.
 * An explicit positive pitch is used as given.
 * ------------------------------------------------------------------------ */
#define QUORIX_PLANAR_TO_RGBA_ARGS                                                         \
  const uint8_t *y_plane, const uint8_t *u_plane, const uint8_t *v_plane, int32_t y_pitch, \
      int32_t u_pitch, int32_t v_pitch, int32_t width, int32_t height, uint8_t *rgba,      \
      int32_t full_range, int32_t matrix
#define QUORIX_SEMIPLANAR_TO_RGBA_ARGS                                                \
  const uint8_t *y_plane, const uint8_t *uv_plane, int32_t y_pitch, int32_t uv_pitch, \
      int32_t width, int32_t height, uint8_t *rgba, int32_t full_range, int32_t matrix

QUORIX_API void quorix_i420_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_i420p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_i422_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_i422p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_i444_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_i444p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_nv12_to_rgba(QUORIX_SEMIPLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;
QUORIX_API void quorix_p010_to_rgba(QUORIX_SEMIPLANAR_TO_RGBA_ARGS) QUORIX_NOEXCEPT;

/* RGBA (bgra == 0) or BGRA (bgra != 0) to packed I420: Y pitch width, U and
   V pitch ceil(width/2), ceil(height/2) rows. Alpha is never read. */
QUORIX_API void quorix_rgba_to_i420(const uint8_t *rgba, int32_t pitch, int32_t width,
                                    int32_t height, uint8_t *y_plane, uint8_t *u_plane,
                                    uint8_t *v_plane, int32_t full_range, int32_t matrix,
                                    int32_t bgra) QUORIX_NOEXCEPT;

/* ------------------------------------------------------------------------
 * Video encoder shim (quorix_shim_mfenc_*)
 *
 * Every call that touches an encoder runs on one process-wide worker
 * thread while the caller waits. codec: 1 HEVC, anything else H.264.
 * Status codes: 0 done, 1 back-pressure (receive, then send the same frame
 * again), 2 stream change handled (call receive again), -1 error (the reason
 * is the handle's last error text).
 * ------------------------------------------------------------------------ */
typedef struct VideoEncoderShim VideoEncoderShim;

/* Filled by quorix_shim_mfenc_receive; data is released with
   quorix_shim_mfenc_free. */
typedef struct EncoderPacket {
  uint8_t *data;
  uint32_t size;
  uint32_t keyframe;
  int64_t timestamp_us;
} EncoderPacket;

/* device: optional ID3D11Device of the host (null allowed). bitrate, fps_num
   and fps_den of 0 or less take 4000000, 30 and 1. reserved is ignored. */
QUORIX_API VideoEncoderShim *quorix_shim_mfenc_create(int32_t codec, int32_t width, int32_t height,
                                                      int32_t bitrate, int32_t fps_num,
                                                      int32_t fps_den, int32_t reserved,
                                                      void *device) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_destroy(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_has_mft(int32_t codec) QUORIX_NOEXCEPT;
/* Count of hardware encoders, their names "|"-separated into buffer. */
QUORIX_API int32_t quorix_shim_mfenc_list_hw(int32_t codec, char *buffer,
                                             int32_t capacity) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_is_hardware(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_get_mft_name(VideoEncoderShim *encoder, char *buffer,
                                                  int32_t capacity) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_has_d3d11(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;
/* data: NV12 with stride = width rounded up to even and (height + 1) / 2
   chroma rows right below the luma. */
QUORIX_API int32_t quorix_shim_mfenc_send_nv12(VideoEncoderShim *encoder, const uint8_t *data,
                                               int32_t size, int64_t timestamp_us,
                                               int32_t clean_point) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_receive(VideoEncoderShim *encoder,
                                             EncoderPacket *packet) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_drain(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfenc_drain_state(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;
/* Size query with a null buffer; -1 when capacity is too small. */
QUORIX_API int32_t quorix_shim_mfenc_get_extradata(VideoEncoderShim *encoder, uint8_t *buffer,
                                                   int32_t capacity) QUORIX_NOEXCEPT;
/* mode 0 none, 1 drain never finishes, 2 no packets and drain done. */
QUORIX_API int32_t quorix_shim_mfenc_set_fault(VideoEncoderShim *encoder,
                                               int32_t mode) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfenc_free(void *buffer) QUORIX_NOEXCEPT;
/* Copies the handle's last error text (no NUL added), returns its length.
   Runs on the caller's thread: ask after the call it explains returned. */
QUORIX_API int32_t quorix_shim_mfenc_last_import_error(VideoEncoderShim *encoder, char *buffer,
                                                       int32_t capacity) QUORIX_NOEXCEPT;

/* ---- Texture input ------------------------------------------------------
 * Direct3D 11 objects cross this header as void pointers: shared_handle is a
 * HANDLE, texture an ID3D11Texture2D, device an ID3D11Device. They stay the
 * host's; the encoder keeps references of its own where it needs them. */

/* An NV12 texture at the encoder's size, shared by NT handle (opened at every
   call, never closed here), submitted without conversion. 0, 1 or -1. */
QUORIX_API int32_t quorix_shim_mfenc_send_d3d11(VideoEncoderShim *encoder, void *shared_handle,
                                                int64_t timestamp_us,
                                                int32_t clean_point) QUORIX_NOEXCEPT;
/* The texture last accepted, again, with a new time; -1 when there is none
   (after an NV12 frame from memory, or invalidate_imports). */
QUORIX_API int32_t quorix_shim_mfenc_repeat_last(VideoEncoderShim *encoder, int64_t timestamp_us,
                                                 int32_t clean_point) QUORIX_NOEXCEPT;
/* A B8G8R8A8 or R8G8B8A8 texture of any device, converted to NV12 (BT.709,
   limited range) on the encoder device's GPU through a ring of four staging
   surfaces. 1 when the encoder holds every surface: receive, send again. */
QUORIX_API int32_t quorix_shim_mfenc_send_d3d11_texture(VideoEncoderShim *encoder, void *texture,
                                                        int64_t timestamp_us,
                                                        int32_t clean_point) QUORIX_NOEXCEPT;
/* Drops every reference to host textures (the four imports and the last
   submitted texture); returns how many imports there were. */
QUORIX_API int32_t quorix_shim_mfenc_invalidate_imports(VideoEncoderShim *encoder) QUORIX_NOEXCEPT;

/* Diagnostics of the texture path. Devices and textures come with one
   reference each, given back with the release calls (null is ignored). The
   test texture is made on a device of its own, 4 bytes a pixel: with pattern
   the bytes of pixel (x, y) are (x + y), y, x (each mod 256), 255, else
   80 80 80 FF; rgba picks R8G8B8A8 over B8G8R8A8, keyed_nt a keyed mutex and
   NT-handle sharing over legacy sharing. */
QUORIX_API void *quorix_shim_mfenc_test_plain_device(void) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfenc_test_device_release(void *device) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfenc_test_texture_release(void *texture) QUORIX_NOEXCEPT;
QUORIX_API void *quorix_shim_mfenc_test_shared_bgra(int32_t width, int32_t height,
                                                    int32_t pattern) QUORIX_NOEXCEPT;
QUORIX_API void *quorix_shim_mfenc_test_shared_bgra_ex(int32_t width, int32_t height,
                                                       int32_t pattern,
                                                       int32_t keyed_nt) QUORIX_NOEXCEPT;
QUORIX_API void *quorix_shim_mfenc_test_shared_fmt(int32_t width, int32_t height, int32_t pattern,
                                                   int32_t keyed_nt, int32_t rgba) QUORIX_NOEXCEPT;
/* Converts the texture as a send would (import, staging slot, GPU wait), then
   sums the luma bytes of the encoder's width x height; -1 on any failure,
   every staging surface held included. The encoder is not touched. */
QUORIX_API int64_t quorix_shim_mfenc_test_blt_luma_sum(VideoEncoderShim *encoder,
                                                       void *texture) QUORIX_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(EncoderPacket) == 24, "EncoderPacket is 24 bytes");
static_assert(offsetof(EncoderPacket, size) == 8, "EncoderPacket.size at 8");
static_assert(offsetof(EncoderPacket, keyframe) == 12, "EncoderPacket.keyframe at 12");
static_assert(offsetof(EncoderPacket, timestamp_us) == 16, "EncoderPacket.timestamp_us at 16");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(EncoderPacket) == 24, "EncoderPacket is 24 bytes");
_Static_assert(offsetof(EncoderPacket, size) == 8, "EncoderPacket.size at 8");
_Static_assert(offsetof(EncoderPacket, keyframe) == 12, "EncoderPacket.keyframe at 12");
_Static_assert(offsetof(EncoderPacket, timestamp_us) == 16, "EncoderPacket.timestamp_us at 16");
#endif

#endif /* QUORIX_CODECS_H */
