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
/* The same version packed into one number, (major << 16) | (minor << 8) |
   patch, which compares in release order, and as the text "major.minor.patch". */
#define QUORIX_VERSION_NUMBER \
  ((QUORIX_VERSION_MAJOR << 16) | (QUORIX_VERSION_MINOR << 8) | QUORIX_VERSION_PATCH)
#define QUORIX_VERSION_TEXT_(x) #x
#define QUORIX_VERSION_EXPAND_(x) QUORIX_VERSION_TEXT_(x)
#define QUORIX_VERSION_STRING                  \
  QUORIX_VERSION_EXPAND_(QUORIX_VERSION_MAJOR) \
  "." QUORIX_VERSION_EXPAND_(QUORIX_VERSION_MINOR) "." QUORIX_VERSION_EXPAND_(QUORIX_VERSION_PATCH)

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
 * Version
 *
 * The version of the library loaded at run time: QUORIX_VERSION_NUMBER and
 * QUORIX_VERSION_STRING as they were when it was built. A host compares them
 * with the macros it was compiled against. The text is constant and is not
 * to be released.
 * ------------------------------------------------------------------------ */
QUORIX_API uint32_t quorix_version(void) QUORIX_NOEXCEPT;
QUORIX_API const char *quorix_version_string(void) QUORIX_NOEXCEPT;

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
 * Video decoder shim (quorix_shim_mfdec_*)
 *
 * H.264 or HEVC access units (codec: 1 HEVC, anything else H.264), one per
 * send, decoded by a Media Foundation decoder transform on a Direct3D 11
 * device. Every picture is copied into a texture of the shim's device that
 * the host receives with an NT handle (read access), so that another device
 * or process can open it; the host gives both back with
 * quorix_shim_mfdec_release_frame, also after the handle is destroyed.
 * Calls run on the caller's thread, one thread per handle at a time. Failures
 * of creation, capture and queued input are written to standard error;
 * progress too while MFDEC_DEBUG begins with "1".
 * ------------------------------------------------------------------------ */
typedef struct VideoDecoderShim VideoDecoderShim;

/* Filled by quorix_shim_mfdec_receive. width, height, crop_x and crop_y
   give the display area inside the texture, which is usually larger
   (1920x1088 for a 1920x1080 picture). */
typedef struct DecodedVideoFrame {
  void *shared_handle; /* NT handle of texture, or null; the host's */
  void *texture;       /* ID3D11Texture2D (NV12); one reference, the host's */
  int32_t width;
  int32_t height;
  int32_t reserved; /* always 0 */
  int32_t crop_x;
  int32_t crop_y;
  int32_t padding; /* zeroed */
  int64_t timestamp_us;
} DecodedVideoFrame;

/* device: the host's ID3D11Device, or null for one of the shim's own.
   width and height: the coded size if known, else 0. The two reserved
   arguments are never read. Null on failure. */
QUORIX_API VideoDecoderShim *quorix_shim_mfdec_create(void *device, int32_t codec,
                                                      const void *reserved1, const void *reserved2,
                                                      int32_t width,
                                                      int32_t height) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfdec_destroy(VideoDecoderShim *decoder) QUORIX_NOEXCEPT;
/* 1 if the platform lists at least one decoder transform for the codec. */
QUORIX_API int32_t quorix_shim_mfdec_has_hardware(int32_t codec) QUORIX_NOEXCEPT;
/* One access unit; keyframe non-zero marks a clean point. 0 accepted or
   queued, -1 failure. */
QUORIX_API int32_t quorix_shim_mfdec_send(VideoDecoderShim *decoder, const uint8_t *data,
                                          int32_t length, int64_t timestamp_us,
                                          int32_t keyframe) QUORIX_NOEXCEPT;
/* 1 a frame was written, 0 none now, -1 null argument. */
QUORIX_API int32_t quorix_shim_mfdec_receive(VideoDecoderShim *decoder,
                                             DecodedVideoFrame *frame) QUORIX_NOEXCEPT;
/* Decodes everything given; the frames then wait for receive. */
QUORIX_API int32_t quorix_shim_mfdec_drain(VideoDecoderShim *decoder) QUORIX_NOEXCEPT;
/* Closes the handle and releases the texture (either may be null). */
QUORIX_API void quorix_shim_mfdec_release_frame(VideoDecoderShim *decoder, void *shared_handle,
                                                void *texture) QUORIX_NOEXCEPT;
/* The texture as packed NV12 (pitch = width, (h + 1) / 2 chroma rows), whole
   or the region x, y, w, h (x and y rounded down to even, clipped to the
   texture; w or h <= 0: whole). Bytes written, -1 error, -2 capacity too
   small, -3 region origin outside the texture. */
QUORIX_API int32_t quorix_shim_mfdec_map_nv12(VideoDecoderShim *decoder, void *texture,
                                              uint8_t *destination,
                                              int32_t capacity) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfdec_map_nv12_region(VideoDecoderShim *decoder, void *texture,
                                                     int32_t x, int32_t y, int32_t w, int32_t h,
                                                     uint8_t *destination,
                                                     int32_t capacity) QUORIX_NOEXCEPT;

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

/* ------------------------------------------------------------------------
 * AAC decoder and encoder shims (quorix_shim_mfaac_*)
 *
 * Run on the caller's thread, which joins the multithreaded COM apartment
 * (a thread in a single-threaded one cannot create a handle). A handle is
 * used by one thread at a time; handles may be made and destroyed on any
 * threads at once. Receive returns 1 (a block was written), 0 (nothing
 * now), -1 (error); the decoder's also 2 (the output format changed: call
 * receive again; later blocks carry the new rate and channel count). Send
 * returns 0 (taken), 1 (not now: receive, then send the same input again),
 * -1 (error). Time stamps are microseconds. Blocks are released with
 * quorix_shim_mfaac_free. MFAAC_DEBUG starting with "1" writes the decoder's debug lines
 * to standard error.
 * ------------------------------------------------------------------------ */
typedef struct AacDecoderShim AacDecoderShim;
typedef struct AacEncoderShim AacEncoderShim;

/* Filled by quorix_shim_mfaac_dec_receive: interleaved 32-bit float PCM.
   frames = size / (channels * 4). The 4 bytes after reserved are zero. */
typedef struct AacDecoderOutput {
  uint8_t *data;
  uint32_t size;
  uint32_t frames;
  uint32_t sample_rate;
  uint32_t channels;
  int32_t reserved;
  int64_t pts;
} AacDecoderOutput;

/* Filled by quorix_shim_mfaac_enc_receive: one raw AAC access unit. The 4
   bytes after size are zero. */
typedef struct AacEncoderOutput {
  uint8_t *data;
  uint32_t size;
  int64_t pts;
} AacEncoderOutput;

/* asc: the AudioSpecificConfig (at least 2 bytes); channels 1 to 8. */
QUORIX_API AacDecoderShim *quorix_shim_mfaac_dec_create(const uint8_t *asc, int32_t asc_len,
                                                        uint32_t sample_rate,
                                                        uint32_t channels) QUORIX_NOEXCEPT;
/* One raw access unit (no ADTS header). */
QUORIX_API int32_t quorix_shim_mfaac_dec_send(AacDecoderShim *decoder, const uint8_t *data,
                                              int32_t len, int64_t pts) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfaac_dec_receive(AacDecoderShim *decoder,
                                                 AacDecoderOutput *output) QUORIX_NOEXCEPT;
/* Then receive until 0; the handle stays usable. */
QUORIX_API int32_t quorix_shim_mfaac_dec_drain(AacDecoderShim *decoder) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfaac_dec_destroy(AacDecoderShim *decoder) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfaac_dec_has_mft(void) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfaac_free(void *buffer) QUORIX_NOEXCEPT;

/* channels 1 or 2; bitrate <= 0 takes 128000. The rates, channel counts
   and bitrates the system's encoder takes (44100 or 48000 Hz; 96000,
   128000, 160000 or 192000 b/s) decide whether create succeeds. */
QUORIX_API AacEncoderShim *quorix_shim_mfaac_enc_create(uint32_t sample_rate, uint32_t channels,
                                                        int32_t bitrate) QUORIX_NOEXCEPT;
/* The AudioSpecificConfig: its length with a null asc; -1 when there is
   none or capacity is too small (nothing copied). */
QUORIX_API int32_t quorix_shim_mfaac_enc_get_asc(AacEncoderShim *encoder, uint8_t *asc,
                                                 int32_t capacity) QUORIX_NOEXCEPT;
/* Interleaved float PCM, clamped to -1..1 and sent as 16-bit samples. */
QUORIX_API int32_t quorix_shim_mfaac_enc_send(AacEncoderShim *encoder, const float *pcm,
                                              int32_t frames, int64_t pts) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfaac_enc_receive(AacEncoderShim *encoder,
                                                 AacEncoderOutput *output) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfaac_enc_drain(AacEncoderShim *encoder) QUORIX_NOEXCEPT;
QUORIX_API void quorix_shim_mfaac_enc_destroy(AacEncoderShim *encoder) QUORIX_NOEXCEPT;
QUORIX_API int32_t quorix_shim_mfaac_enc_has_mft(void) QUORIX_NOEXCEPT;
/* ---- Texture input ------------------------------------------------------
 * Direct3D 11 objects cross this header as void pointers: shared_handle is a
 * HANDLE, texture an ID3D11Texture2D, device an ID3D11Device. They stay the
 * host's; the encoder keeps references of its own where it needs them. */

/* An NV12 texture at the encoder's size, shared by NT handle (opened at every
   call, never closed here), submitted without conversion. 0, 1 or -1. The
   encoder reads the texture itself, at any time until it has encoded the
   frame: write into a texture sent this way (or again with repeat_last) only
   after the packet of every frame it carried has come out of receive (the
   packet's timestamp_us says which), or send each frame in a fresh texture. */
QUORIX_API int32_t quorix_shim_mfenc_send_d3d11(VideoEncoderShim *encoder, void *shared_handle,
                                                int64_t timestamp_us,
                                                int32_t clean_point) QUORIX_NOEXCEPT;
/* The texture last accepted, again, with a new time; -1 when there is none
   (after an NV12 frame from memory, or invalidate_imports). */
QUORIX_API int32_t quorix_shim_mfenc_repeat_last(VideoEncoderShim *encoder, int64_t timestamp_us,
                                                 int32_t clean_point) QUORIX_NOEXCEPT;
/* A B8G8R8A8 or R8G8B8A8 texture of any device, converted to NV12 (BT.709,
   limited range) on the encoder device's GPU through a ring of four staging
   surfaces. 1 when the encoder holds every surface: receive, send again.
   The conversion is waited for (at most 33 ms): the texture may be drawn
   into again once the call returns. */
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
static_assert(sizeof(AacDecoderOutput) == 40, "AacDecoderOutput is 40 bytes");
static_assert(offsetof(AacDecoderOutput, size) == 8, "AacDecoderOutput.size at 8");
static_assert(offsetof(AacDecoderOutput, frames) == 12, "AacDecoderOutput.frames at 12");
static_assert(offsetof(AacDecoderOutput, sample_rate) == 16, "AacDecoderOutput.sample_rate at 16");
static_assert(offsetof(AacDecoderOutput, channels) == 20, "AacDecoderOutput.channels at 20");
static_assert(offsetof(AacDecoderOutput, reserved) == 24, "AacDecoderOutput.reserved at 24");
static_assert(offsetof(AacDecoderOutput, pts) == 32, "AacDecoderOutput.pts at 32");
static_assert(sizeof(AacEncoderOutput) == 24, "AacEncoderOutput is 24 bytes");
static_assert(offsetof(AacEncoderOutput, size) == 8, "AacEncoderOutput.size at 8");
static_assert(offsetof(AacEncoderOutput, pts) == 16, "AacEncoderOutput.pts at 16");
static_assert(sizeof(DecodedVideoFrame) == 48, "DecodedVideoFrame is 48 bytes");
static_assert(offsetof(DecodedVideoFrame, texture) == 8, "DecodedVideoFrame.texture at 8");
static_assert(offsetof(DecodedVideoFrame, width) == 16, "DecodedVideoFrame.width at 16");
static_assert(offsetof(DecodedVideoFrame, height) == 20, "DecodedVideoFrame.height at 20");
static_assert(offsetof(DecodedVideoFrame, reserved) == 24, "DecodedVideoFrame.reserved at 24");
static_assert(offsetof(DecodedVideoFrame, crop_x) == 28, "DecodedVideoFrame.crop_x at 28");
static_assert(offsetof(DecodedVideoFrame, crop_y) == 32, "DecodedVideoFrame.crop_y at 32");
static_assert(offsetof(DecodedVideoFrame, timestamp_us) == 40,
              "DecodedVideoFrame.timestamp_us at 40");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(EncoderPacket) == 24, "EncoderPacket is 24 bytes");
_Static_assert(offsetof(EncoderPacket, size) == 8, "EncoderPacket.size at 8");
_Static_assert(offsetof(EncoderPacket, keyframe) == 12, "EncoderPacket.keyframe at 12");
_Static_assert(offsetof(EncoderPacket, timestamp_us) == 16, "EncoderPacket.timestamp_us at 16");
_Static_assert(sizeof(AacDecoderOutput) == 40, "AacDecoderOutput is 40 bytes");
_Static_assert(offsetof(AacDecoderOutput, size) == 8, "AacDecoderOutput.size at 8");
_Static_assert(offsetof(AacDecoderOutput, frames) == 12, "AacDecoderOutput.frames at 12");
_Static_assert(offsetof(AacDecoderOutput, sample_rate) == 16, "AacDecoderOutput.sample_rate at 16");
_Static_assert(offsetof(AacDecoderOutput, channels) == 20, "AacDecoderOutput.channels at 20");
_Static_assert(offsetof(AacDecoderOutput, reserved) == 24, "AacDecoderOutput.reserved at 24");
_Static_assert(offsetof(AacDecoderOutput, pts) == 32, "AacDecoderOutput.pts at 32");
_Static_assert(sizeof(AacEncoderOutput) == 24, "AacEncoderOutput is 24 bytes");
_Static_assert(offsetof(AacEncoderOutput, size) == 8, "AacEncoderOutput.size at 8");
_Static_assert(offsetof(AacEncoderOutput, pts) == 16, "AacEncoderOutput.pts at 16");
_Static_assert(sizeof(DecodedVideoFrame) == 48, "DecodedVideoFrame is 48 bytes");
_Static_assert(offsetof(DecodedVideoFrame, texture) == 8, "DecodedVideoFrame.texture at 8");
_Static_assert(offsetof(DecodedVideoFrame, width) == 16, "DecodedVideoFrame.width at 16");
_Static_assert(offsetof(DecodedVideoFrame, height) == 20, "DecodedVideoFrame.height at 20");
_Static_assert(offsetof(DecodedVideoFrame, reserved) == 24, "DecodedVideoFrame.reserved at 24");
_Static_assert(offsetof(DecodedVideoFrame, crop_x) == 28, "DecodedVideoFrame.crop_x at 28");
_Static_assert(offsetof(DecodedVideoFrame, crop_y) == 32, "DecodedVideoFrame.crop_y at 32");
_Static_assert(offsetof(DecodedVideoFrame, timestamp_us) == 40,
               "DecodedVideoFrame.timestamp_us at 40");
#endif

#endif /* QUORIX_CODECS_H */
