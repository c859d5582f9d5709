// FLAC exports (native FLAC and FLAC in Ogg): one-shot decode and the seekable stream.
#include "audio/audio_stream.h"

using quorix::audio::AudioFormat;

extern "C" {

QUORIX_API int32_t quorix_flac_decode(const uint8_t *data, int32_t length, float **pcm,
                                      int32_t *channels, int32_t *sample_rate) noexcept {
  return quorix::audio::decode_whole(quorix::audio::open_flac, quorix::audio::all_frames, data,
                                     length, pcm, channels, sample_rate);
}

QUORIX_API AudioStreamHandle *quorix_flac_stream_open(const uint8_t *data, int32_t length,
                                                      int32_t *channels, int32_t *sample_rate,
                                                      uint64_t *total_frames) noexcept {
  return quorix::audio::open_stream(AudioFormat::kFlac, quorix::audio::open_flac, data, length,
                                    channels, sample_rate, total_frames);
}

QUORIX_API uint64_t quorix_flac_stream_read(AudioStreamHandle *stream, float *pcm,
                                            int32_t frames) noexcept {
  quorix::audio::FileDecoder *decoder = quorix::audio::decoder_of(stream, AudioFormat::kFlac);
  if (!decoder || !pcm || frames <= 0) return 0;
  return quorix::audio::guarded(uint64_t{0},
                                [&] { return decoder->read(pcm, static_cast<uint64_t>(frames)); });
}

QUORIX_API int32_t quorix_flac_stream_seek(AudioStreamHandle *stream, int64_t frame) noexcept {
  quorix::audio::FileDecoder *decoder = quorix::audio::decoder_of(stream, AudioFormat::kFlac);
  if (!decoder || frame < 0) return 0;
  return quorix::audio::guarded(
      0, [&] { return decoder->seek(static_cast<uint64_t>(frame)) ? 1 : 0; });
}

QUORIX_API void quorix_flac_stream_close(AudioStreamHandle *stream) noexcept {
  quorix::audio::close_stream(stream);
}

}  // extern "C"
