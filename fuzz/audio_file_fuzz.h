// Shared body of the MP3, FLAC and Vorbis fuzz targets: the one-shot, then a
// stream read to its end with seeks in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "quorix_codecs.h"
#include "silence_check.h"

namespace quorix::fuzz {

template <typename ReadResult>
struct AudioFileApi {
  int32_t (*decode)(const uint8_t *, int32_t, float **, int32_t *, int32_t *);
  AudioStreamHandle *(*open)(const uint8_t *, int32_t, int32_t *, int32_t *, uint64_t *);
  ReadResult (*read)(AudioStreamHandle *, float *, int32_t);
  int32_t (*seek)(AudioStreamHandle *, int64_t);
  void (*close)(AudioStreamHandle *);
};

template <typename ReadResult>
void exercise_audio_file(const AudioFileApi<ReadResult> &api, const uint8_t *data, size_t size) {
  SilenceCheck silence;
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return;
  const auto length = static_cast<int32_t>(size);
  float *pcm = nullptr;
  int32_t channels = 0, rate = 0;
  const int32_t frames = api.decode(data, length, &pcm, &channels, &rate);
  if (frames > 0) {
    volatile float last = pcm[static_cast<size_t>(frames) * channels - 1];
    (void)last;
  }
  quorix_sw_free(pcm);

  uint64_t total = 0;
  AudioStreamHandle *stream = api.open(data, length, &channels, &rate, &total);
  if (!stream) return;
  std::vector<float> buffer(static_cast<size_t>(1024) * channels);
  const int64_t targets[] = {0, static_cast<int64_t>(total / 3), static_cast<int64_t>(total) + 5};
  uint64_t frames_read = 0;
  for (int64_t target : targets) {
    while (frames_read < (1u << 22) && api.read(stream, buffer.data(), 1024) > 0)
      frames_read += 1024;
    api.seek(stream, target);
  }
  api.close(stream);
}

}  // namespace quorix::fuzz
