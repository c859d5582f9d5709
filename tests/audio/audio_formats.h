// The three file formats seen through one table of exports, and the
// fixtures the tests decode.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quorix_codecs.h"
#include "support/test_paths.h"

namespace quorix::test {

struct FormatApi {
  const char *name;
  int32_t (*decode)(const uint8_t *, int32_t, float **, int32_t *, int32_t *);
  AudioStreamHandle *(*open)(const uint8_t *, int32_t, int32_t *, int32_t *, uint64_t *);
  int64_t (*read)(AudioStreamHandle *, float *, int32_t);  // widened to one type
  int32_t (*seek)(AudioStreamHandle *, int64_t);
  void (*close)(AudioStreamHandle *);
};

inline const FormatApi kMp3{"mp3",
                            quorix_mp3_decode,
                            quorix_mp3_stream_open,
                            [](AudioStreamHandle *s, float *p, int32_t n) -> int64_t {
                              return static_cast<int64_t>(quorix_mp3_stream_read(s, p, n));
                            },
                            quorix_mp3_stream_seek,
                            quorix_mp3_stream_close};
inline const FormatApi kFlac{"flac",
                             quorix_flac_decode,
                             quorix_flac_stream_open,
                             [](AudioStreamHandle *s, float *p, int32_t n) -> int64_t {
                               return static_cast<int64_t>(quorix_flac_stream_read(s, p, n));
                             },
                             quorix_flac_stream_seek,
                             quorix_flac_stream_close};
inline const FormatApi kVorbis{"vorbis",
                               quorix_vorbis_decode,
                               quorix_vorbis_stream_open,
                               [](AudioStreamHandle *s, float *p, int32_t n) -> int64_t {
                                 return quorix_vorbis_stream_read(s, p, n);
                               },
                               quorix_vorbis_stream_seek,
                               quorix_vorbis_stream_close};

// A stream over `bytes` with what its open reported; closed at scope exit.
struct OpenStream {
  OpenStream(const FormatApi &format, const std::vector<uint8_t> &bytes) : api(format) {
    handle =
        api.open(bytes.data(), static_cast<int32_t>(bytes.size()), &channels, &sample_rate, &total);
  }
  ~OpenStream() { api.close(handle); }
  OpenStream(const OpenStream &) = delete;
  OpenStream &operator=(const OpenStream &) = delete;

  const FormatApi &api;
  AudioStreamHandle *handle = nullptr;
  int32_t channels = 0, sample_rate = 0;
  uint64_t total = 0;
};

inline std::vector<uint8_t> audio_fixture(const std::string &name) {
  return read_file(source_path("tests/data/audio/" + name));
}

// A whole one-shot decode, owned.
struct Decoded {
  int32_t frames = -1;
  int32_t channels = 0;
  int32_t sample_rate = 0;
  std::vector<float> pcm;  // frames x channels
};

inline Decoded decode_all(const FormatApi &api, const std::vector<uint8_t> &bytes) {
  Decoded out;
  float *pcm = nullptr;
  out.frames = api.decode(bytes.data(), static_cast<int32_t>(bytes.size()), &pcm, &out.channels,
                          &out.sample_rate);
  if (out.frames > 0) out.pcm.assign(pcm, pcm + int64_t{out.frames} * out.channels);
  quorix_sw_free(pcm);
  return out;
}

// Reads a stream to its end in chunks of `chunk` frames.
inline std::vector<float> read_to_end(const FormatApi &api, AudioStreamHandle *stream,
                                      int32_t channels, int32_t chunk = 1000) {
  std::vector<float> all;
  std::vector<float> buffer(static_cast<size_t>(chunk) * channels);
  for (int64_t got; (got = api.read(stream, buffer.data(), chunk)) > 0;)
    all.insert(all.end(), buffer.begin(), buffer.begin() + got * channels);
  return all;
}

// Signal-to-noise ratio of one channel against the best-fitting sinusoid of a
// known frequency (amplitude, phase and offset fitted by least squares), over
// frames [begin, end).
inline double sine_fit_snr_db(const float *pcm, int channels, int channel, int64_t begin,
                              int64_t end, double frequency, double rate) {
  // Normal equations for x ~ a sin + b cos + c.
  double m[3][3] = {}, v[3] = {};
  for (int64_t i = begin; i < end; ++i) {
    const double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    const double x = pcm[i * channels + channel];
    for (int r = 0; r < 3; ++r) {
      v[r] += basis[r] * x;
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
    }
  }
  // Gaussian elimination (the system is small and well conditioned).
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
      v[r] -= f * v[p];
    }
  double coef[3];
  for (int r = 2; r >= 0; --r) {
    double s = v[r];
    for (int c = r + 1; c < 3; ++c) s -= m[r][c] * coef[c];
    coef[r] = s / m[r][r];
  }
  double signal = 0, noise = 0;
  for (int64_t i = begin; i < end; ++i) {
    const double w = 2 * M_PI * frequency * static_cast<double>(i) / rate;
    const double fit = coef[0] * std::sin(w) + coef[1] * std::cos(w);
    const double x = pcm[i * channels + channel] - coef[2];
    signal += fit * fit;
    noise += (x - fit) * (x - fit);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-30));
}

}  // namespace quorix::test
