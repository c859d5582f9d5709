/*
 * Turns float PCM into AAC units and back by driving the encoder and decoder shims. Each direction
 * creates a handle, feeds it piece by piece, takes the output after each send, then drains the
 * handle and takes what is left. A send that returns 1 means full, and the same piece is offered
 * again once output was taken. Encoding derives skip_start from the first unit's time; decoding
 * uses the track's trim counts to cut samples off both ends.
 */
#include "aac_session.h"

#include <algorithm>
#include <string>

#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

constexpr int32_t kChunkFrames = 1024;
// Bounds the resends of one piece, so a shim that keeps answering 1 leads to a refusal rather than
// an endless loop.
constexpr int kMaxRetries = 64;

// Callers pass a position counted from the start of the stream, so truncation does not add up from
// piece to piece: frame 1024 at 48000 Hz gives 21333.
int64_t microseconds(int64_t frames, int32_t sample_rate) {
  return sample_rate > 0 ? frames * 1000000 / sample_rate : 0;
}

struct EncoderHandle {
  AacEncoderShim *handle;
  ~EncoderHandle() { quorix_shim_mfaac_enc_destroy(handle); }
};
struct DecoderHandle {
  AacDecoderShim *handle;
  ~DecoderHandle() { quorix_shim_mfaac_dec_destroy(handle); }
};

// Takes every unit the encoder has now; the first unit's time once.
bool take_units(AacEncoderShim *encoder, AacTrack &track, std::optional<int64_t> &first_pts) {
  for (;;) {
    AacEncoderOutput out{};
    const int32_t result = quorix_shim_mfaac_enc_receive(encoder, &out);
    if (result == 1) {
      if (!first_pts) first_pts = out.pts;
      track.units.emplace_back(out.data, out.data + out.size);
    }
    // The unit has been copied into the track by now, so the shim's buffer goes back before either
    // return below.
    quorix_shim_mfaac_free(out.data);
    if (result == 0) return true;
    if (result < 0) {
      error("the AAC encoder failed to hand out a unit");
      return false;
    }
  }
}

}  // namespace

// encode_through_shim does not ask this but leaves the refusal to the shim. Its error text repeats
// these rates, so the two have to change together.
bool encoder_takes_rate(int32_t sample_rate) {
  return sample_rate == 44100 || sample_rate == 48000;
}

bool encoder_takes_bitrate(int32_t bits_per_second) {
  return bits_per_second == 96000 || bits_per_second == 128000 || bits_per_second == 160000 ||
         bits_per_second == 192000;
}

std::optional<AacTrack> encode_through_shim(const std::vector<float> &pcm, int32_t channels,
                                            int32_t sample_rate, int32_t bitrate,
                                            Progress *progress) {
  EncoderHandle encoder{quorix_shim_mfaac_enc_create(static_cast<uint32_t>(sample_rate),
                                                     static_cast<uint32_t>(channels), bitrate)};
  if (!encoder.handle) {
    error("the AAC encoder refused " + std::to_string(sample_rate) + " Hz, " +
          std::to_string(channels) + " channel(s) at " + std::to_string(bitrate) +
          " b/s (it takes 44100 or 48000 Hz, 1 or 2 channels, " + kEncoderBitrates + ")");
    return std::nullopt;
  }
  AacTrack track;
  track.sample_rate = sample_rate;
  track.trim_rate = sample_rate;
  track.channels = channels;
  const int32_t asc_len = quorix_shim_mfaac_enc_get_asc(encoder.handle, nullptr, 0);
  if (asc_len <= 0) {
    error("the AAC encoder gave no AudioSpecificConfig");
    return std::nullopt;
  }
  track.asc.resize(static_cast<size_t>(asc_len));
  quorix_shim_mfaac_enc_get_asc(encoder.handle, track.asc.data(), asc_len);

  const int64_t frames = static_cast<int64_t>(pcm.size()) / channels;
  // Stays empty when no unit comes out, which leaves skip_start alone. A first time of -21333 at
  // 48000 Hz gives (21333 * 48000 + 500000) / 1000000 = 1024 frames.
  std::optional<int64_t> first_pts;
  for (int64_t at = 0; at < frames;) {
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(kChunkFrames, frames - at));
    const float *chunk = pcm.data() + at * channels;
    int32_t sent = 1;
    // Output is taken after each attempt, accepted or not, to make room for a resend. The position
    // moves only after acceptance, so a resend carries the same samples and time.
    for (int attempt = 0; attempt < kMaxRetries && sent == 1; ++attempt) {
      sent = quorix_shim_mfaac_enc_send(encoder.handle, chunk, take, microseconds(at, sample_rate));
      if (!take_units(encoder.handle, track, first_pts)) return std::nullopt;
    }
    if (sent != 0) {
      error("the AAC encoder refused input at frame " + std::to_string(at));
      return std::nullopt;
    }
    at += take;
    if (progress) progress->update(at);
  }
  // Units the encoder still holds back come out after the drain, hence one more take_units.
  quorix_shim_mfaac_enc_drain(encoder.handle);
  if (!take_units(encoder.handle, track, first_pts)) return std::nullopt;
  // The first input went in at time 0: the first unit's time is minus the
  // priming.
  if (first_pts && *first_pts < 0)
    track.skip_start = (-*first_pts * sample_rate + 500000) / 1000000;
  return track;
}

std::optional<DecodedAac> decode_through_shim(const AacTrack &track, Progress *progress) {
  const int32_t channels = std::clamp(track.channels, 1, 8);
  DecoderHandle decoder{quorix_shim_mfaac_dec_create(
      track.asc.data(), static_cast<int32_t>(track.asc.size()),
      static_cast<uint32_t>(track.sample_rate), static_cast<uint32_t>(channels))};
  if (!decoder.handle) {
    error("the AAC decoder refused the stream's AudioSpecificConfig");
    return std::nullopt;
  }
  DecodedAac out;
  bool failed = false;
  // Appends blocks until the decoder has none, gives a negative result, or failed is set. A result
  // of 2 is a format change: it is counted and the loop goes on.
  const auto take_blocks = [&] {
    for (;;) {
      AacDecoderOutput block{};
      const int32_t result = quorix_shim_mfaac_dec_receive(decoder.handle, &block);
      if (result == 1) {
        // channels is 0 until the first block, so a change before any audio is accepted; a later
        // one would mix two layouts in samples.
        if (out.channels != 0 && (static_cast<int32_t>(block.channels) != out.channels ||
                                  static_cast<int32_t>(block.sample_rate) != out.sample_rate)) {
          error("the stream changes to " + std::to_string(block.sample_rate) + " Hz, " +
                std::to_string(block.channels) + " channels after audio came out");
          failed = true;
        }
        out.channels = static_cast<int32_t>(block.channels);
        out.sample_rate = static_cast<int32_t>(block.sample_rate);
        const auto *samples = reinterpret_cast<const float *>(block.data);
        out.samples.insert(out.samples.end(), samples, samples + block.size / sizeof(float));
      }
      quorix_shim_mfaac_free(block.data);
      if (result == 2) ++out.format_changes;
      if (result == 0 || result < 0 || failed) return;
    }
  };
  for (size_t i = 0; i < track.units.size() && !failed; ++i) {
    const std::vector<uint8_t> &unit = track.units[i];
    const int64_t pts = microseconds(static_cast<int64_t>(i) * 1024, track.sample_rate);
    int32_t sent = 1;
    for (int attempt = 0; attempt < kMaxRetries && sent == 1 && !failed; ++attempt) {
      sent = quorix_shim_mfaac_dec_send(decoder.handle, unit.data(),
                                        static_cast<int32_t>(unit.size()), pts);
      take_blocks();
    }
    // A refused unit does not stop the decoding, and units counts it too.
    if (sent != 0) ++out.refused_units;
    ++out.units;
    if (progress) progress->update(static_cast<int64_t>(i) + 1);
  }
  quorix_shim_mfaac_dec_drain(decoder.handle);
  take_blocks();
  if (failed) return std::nullopt;
  // The container's trimming, counted at its rate, applied in output
  // samples: SBR's output runs at twice the core rate an MP4 may count in.
  const auto in_output = [&](int64_t count) {
    // Adding half the divisor rounds to nearest: 1024 frames at a trim_rate of 24000 become (1024
    // * 48000 + 12000) / 24000 = 2048 at 48000 Hz.
    return track.trim_rate > 0 ? (count * out.sample_rate + track.trim_rate / 2) / track.trim_rate
                               : count;
  };
  const int64_t frames = out.frames();
  const int64_t start = std::min(in_output(track.skip_start), frames);
  // When presented_frames is given it decides the end, and skip_end is not used. With 4096 frames,
  // a start of 1024 and 2000 presented, end is 3024 and trimmed_end 1072.
  const int64_t end = track.presented_frames
                          ? std::min(frames, start + in_output(*track.presented_frames))
                          : std::max(start, frames - in_output(track.skip_end));
  out.trimmed_start = start;
  out.trimmed_end = frames - end;
  // The tail goes first because end counts from the untrimmed beginning.
  out.samples.erase(out.samples.begin() + end * out.channels, out.samples.end());
  out.samples.erase(out.samples.begin(), out.samples.begin() + start * out.channels);
  return out;
}

}  // namespace quorix::cli
