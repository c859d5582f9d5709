// What the audio subcommands and their demo steps share: telling the file
// formats apart, decoding through the library's exports, and the Opus round
// trip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

enum class AudioFileFormat { kUnknown, kMp3, kFlac, kOggFlac, kVorbis, kOggOpus };

// From the content only; the file name is never consulted.
AudioFileFormat detect_audio_format(const std::vector<uint8_t> &bytes);
const char *audio_format_name(AudioFileFormat format);

struct StreamOptions {
  bool enabled = false;
  int32_t chunk_frames = 4096;
  std::optional<int64_t> seek_frame;
};

struct DecodedAudio {
  int32_t channels = 0;
  int32_t sample_rate = 0;
  uint32_t channel_mask = 0;  // the WAV channel mask of the samples' order
  uint64_t stream_total = 0;  // the total the stream reported at open
  bool seek_ok = true;
  std::vector<float> samples;  // interleaved, in WAV channel order
  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// Decodes MP3, FLAC, Ogg FLAC or Vorbis, the channels put in WAV order;
// false (after printing why) when the library refuses the data or a seek
// asked for fails (then nothing is decoded).
bool decode_audio(const std::vector<uint8_t> &bytes, AudioFileFormat format,
                  const StreamOptions &stream, DecodedAudio &out, const std::string &label);

// The length a file's own header gives, where it gives one: FLAC's
// STREAMINFO total, or the frame count of an MP3's Xing or Info header (less
// LAME's delay and padding when its tag is there).
struct DeclaredLength {
  int64_t frames = 0;
  int64_t tolerance = 0;  // how far a whole decode may fall short of it
  const char *source = "";
};
std::optional<DeclaredLength> declared_length(const std::vector<uint8_t> &bytes,
                                              AudioFileFormat format);

struct OpusRoundTrip {
  int32_t lookahead = 0;
  int64_t packets = 0;
  int64_t bytes = 0;
  double bits_per_second = 0;
  double snr_db = 0;
  std::vector<float> output;  // aligned with the input, same length
};

// Signal-to-noise ratio of `output` against `reference`, in dB, over the
// reference's length; samples missing from the output count as silence.
double snr_db(const std::vector<float> &reference, const std::vector<float> &output);

// Encodes in 20 ms frames through the bridge, decodes back, and aligns the
// output with the input by the encoder's lookahead. Prints why and returns
// nullopt when the bridge refuses the parameters.
std::optional<OpusRoundTrip> opus_round_trip(const std::vector<float> &input, int32_t channels,
                                             int32_t sample_rate, int32_t bitrate,
                                             int32_t application);

}  // namespace quorix::cli
