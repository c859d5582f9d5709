// RIFF WAVE files for the tool: read 8/16/24/32-bit integer or 32/64-bit float
// PCM (plain or WAVE_FORMAT_EXTENSIBLE) as interleaved float, and write
// interleaved float as 32-bit float or 16-bit PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::cli {

struct WavAudio {
  int32_t channels = 0;
  int32_t sample_rate = 0;
  std::vector<float> samples;  // interleaved, nominal range -1..1
  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

enum class WavSampleFormat { kFloat32, kPcm16 };

// Parses a WAV file held in memory; on failure returns false and says why in *reason.
bool parse_wav(const std::vector<uint8_t> &bytes, WavAudio &audio, std::string *reason);
// Reads PATH; prints "quorix: PATH: reason" on failure.
bool read_wav(const std::string &path, WavAudio &audio);

// Samples in WAV channel order; more than two channels are written as
// WAVE_FORMAT_EXTENSIBLE with `channel_mask` (see wav_channels.h). write_wav
// writes through OutputFile ("-": standard output).
std::vector<uint8_t> encode_wav(const float *samples, int64_t frames, int32_t channels,
                                int32_t sample_rate, WavSampleFormat format, uint32_t channel_mask);
bool write_wav(const std::string &path, const float *samples, int64_t frames, int32_t channels,
               int32_t sample_rate, WavSampleFormat format, uint32_t channel_mask);

}  // namespace quorix::cli
