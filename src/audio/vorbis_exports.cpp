// Ogg Vorbis exports: one-shot decode and the seekable stream. Requests are
// counted in floats in 32-bit signed arithmetic: a frames x channels product
// that overflows wraps, and the read gets the wrapped (fewer, or no) frames.
#include "audio/audio_stream.h"

using quorix::audio::AudioFormat;

namespace {

uint64_t wrapped_request_frames(uint64_t frames, int32_t channels) {
  if (channels <= 0) return 0;
  const auto floats =
      static_cast<int32_t>(static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels));
  return floats > 0 ? static_cast<uint64_t>(floats / channels) : 0;
}

}  // namespace

extern "C" {

QUORIX_API int32_t quorix_vorbis_decode(const uint8_t *data, int32_t length, float **pcm,
                                        int32_t *channels, int32_t *sample_rate) noexcept {
  return quorix::audio::decode_whole(quorix::audio::open_vorbis, wrapped_request_frames, data,
                                     length, pcm, channels, sample_rate);
}

QUORIX_API AudioStreamHandle *quorix_vorbis_stream_open(const uint8_t *data, int32_t length,
                                                        int32_t *channels, int32_t *sample_rate,
                                                        uint64_t *total_frames) noexcept {
  return quorix::audio::open_stream(AudioFormat::kVorbis, quorix::audio::open_vorbis, data, length,
                                    channels, sample_rate, total_frames);
}

QUORIX_API int32_t quorix_vorbis_stream_read(AudioStreamHandle *stream, float *pcm,
                                             int32_t frames) noexcept {
  quorix::audio::FileDecoder *decoder = quorix::audio::decoder_of(stream, AudioFormat::kVorbis);
  if (!decoder || !pcm || frames <= 0) return 0;
  const uint64_t wanted =
      wrapped_request_frames(static_cast<uint64_t>(frames), decoder->channels());
  return quorix::audio::guarded(0,
                                [&] { return static_cast<int32_t>(decoder->read(pcm, wanted)); });
}

// The index is reduced to its low 32 bits.
QUORIX_API int32_t quorix_vorbis_stream_seek(AudioStreamHandle *stream, int64_t frame) noexcept {
  quorix::audio::FileDecoder *decoder = quorix::audio::decoder_of(stream, AudioFormat::kVorbis);
  if (!decoder || frame < 0) return 0;
  return quorix::audio::guarded(
      0, [&] { return decoder->seek(static_cast<uint64_t>(frame)) ? 1 : 0; });
}

QUORIX_API void quorix_vorbis_stream_close(AudioStreamHandle *stream) noexcept {
  quorix::audio::close_stream(stream);
}

}  // extern "C"
