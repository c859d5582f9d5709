/*
 * Reads a mono or stereo WAV file, resamples it when the encoder does not take its rate, and
 * encodes it to an AAC track. The samples move through one buffer from reader to resampler to
 * encoder, and the result keeps both the input's rate and the rate encoded at. Failures come back
 * as nullopt.
 */
#include "aac_from_wav.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>
#include <vector>

#include "aac_session.h"
#include "cli_util.h"
#include "wav.h"

namespace quorix::cli {
namespace {

// The rate used for input whose own rate the encoder refuses.
constexpr int32_t kResampleRate = 48000;

// Interleaved float at `from` Hz to `to` Hz with libswresample.
std::optional<std::vector<float>> resample(const std::vector<float> &in, int32_t channels,
                                           int32_t from, int32_t to) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  SwrContext *raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, to, &layout, AV_SAMPLE_FMT_FLT, from, 0,
                          nullptr) < 0 ||
      swr_init(raw) < 0) {
    swr_free(&raw);
    error("cannot resample " + std::to_string(from) + " Hz to " + std::to_string(to) + " Hz");
    return std::nullopt;
  }
  std::unique_ptr<SwrContext, void (*)(SwrContext *)> swr(raw, [](SwrContext *s) { swr_free(&s); });
  const int in_frames = static_cast<int>(in.size() / static_cast<size_t>(channels));
  // swr_get_out_samples gives an upper bound in frames, and 64 more are added as slack; the excess
  // is cut off at the end.
  std::vector<float> out(static_cast<size_t>(swr_get_out_samples(swr.get(), in_frames) + 64) *
                         channels);
  const auto *source = reinterpret_cast<const uint8_t *>(in.data());
  auto *target = reinterpret_cast<uint8_t *>(out.data());
  const int capacity = static_cast<int>(out.size() / static_cast<size_t>(channels));
  const int got = swr_convert(swr.get(), &target, capacity, &source, in_frames);
  if (got < 0) return std::nullopt;
  // The flush continues right behind the converted frames: 100 stereo frames put it 800 bytes in.
  uint8_t *rest = target + static_cast<size_t>(got) * channels * sizeof(float);
  // Null input drains what the resampling filter still holds back; without this the end of the
  // audio would be lost.
  const int flushed = swr_convert(swr.get(), &rest, capacity - got, nullptr, 0);
  out.resize(static_cast<size_t>(got + std::max(flushed, 0)) * channels);
  return out;
}

}  // namespace

// Two checks in turn: the general range of 1000 to 1000000, then the encoder's own list of rates.
std::optional<int32_t> parse_aac_bitrate(const std::string &option, const std::string &text) {
  const auto value = parse_bitrate(option, text, 1000, 1000000);
  if (!value) return std::nullopt;
  if (!encoder_takes_bitrate(*value)) {
    error("--" + option + ": the AAC encoder takes " + std::string(kEncoderBitrates) + ", not " +
          bitrate_text(*value));
    return std::nullopt;
  }
  return value;
}

std::optional<WavAsAac> encode_wav_to_aac(const std::string &path, int32_t bitrate,
                                          const std::string &command,
                                          const std::string &progress_label) {
  WavAudio input;
  if (!read_wav(path, input)) return std::nullopt;
  if (input.channels != 1 && input.channels != 2) {
    error(command + " takes mono or stereo audio; " + path + " has " +
          std::to_string(input.channels) + " channels");
    return std::nullopt;
  }
  // This level is global to the process, so it also applies to libav calls made after this
  // function returns.
  av_log_set_level(AV_LOG_ERROR);
  WavAsAac result;
  result.channels = input.channels;
  result.input_rate = result.sample_rate = input.sample_rate;
  // Only the samples are moved out; the channel count and rate in `input` are still read below.
  std::vector<float> pcm = std::move(input.samples);
  if (!encoder_takes_rate(input.sample_rate)) {
    auto resampled = resample(pcm, input.channels, input.sample_rate, kResampleRate);
    if (!resampled) return std::nullopt;
    pcm = std::move(*resampled);
    result.sample_rate = kResampleRate;
  }
  // Frames per channel after any resampling, to be read with result.sample_rate: one second at
  // 22050 Hz counts as about 48000, not 22050.
  result.frames = static_cast<int64_t>(pcm.size()) / input.channels;
  Progress progress = Progress::seconds(progress_label, result.frames, result.sample_rate);
  std::optional<AacTrack> track =
      encode_through_shim(pcm, input.channels, result.sample_rate, bitrate, &progress);
  if (!track) return std::nullopt;
  result.track = std::move(*track);
  return result;
}

}  // namespace quorix::cli
