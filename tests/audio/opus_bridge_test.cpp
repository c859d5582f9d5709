// The Opus bridge: a real round trip, the settings it makes, and its failure
// values.
#include <gtest/gtest.h>
#include <opus.h>

#include <cmath>
#include <vector>

#include "audio/opus_record.h"
#include "quorix_codecs.h"

namespace quorix::test {
namespace {

OpusEncoder *encoder_state(OpusEncoderHandle *handle) {
  return static_cast<OpusEncoder *>(reinterpret_cast<audio::OpusRecord *>(handle)->state);
}

int32_t encoder_setting(OpusEncoderHandle *handle, int request) {
  opus_int32 value = -12345;
  EXPECT_EQ(opus_encoder_ctl(encoder_state(handle), request, &value), OPUS_OK);
  return value;
}

// Two tones a channel, 1 s at 48 kHz, 0.6 peak.
std::vector<float> stereo_tones(int frames) {
  std::vector<float> pcm(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const double t = i / 48000.0;
    pcm[2 * i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t) +
                                    0.2 * std::sin(2 * M_PI * 1250 * t));
    pcm[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t) +
                                        0.2 * std::sin(2 * M_PI * 2100 * t));
  }
  return pcm;
}

struct RoundTrip {
  double snr_db;
  double bits_per_second;
};

// Encodes in 20 ms frames, decodes every packet, and compares input frame n
// with output frame n + lookahead (the delay the encoder reports).
RoundTrip round_trip(const std::vector<float> &input, int32_t bitrate, int32_t application,
                     int32_t shift_error = 0) {
  constexpr int kFrame = 960;
  OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, bitrate, application);
  OpusDecoderHandle *decoder = quorix_opus_create(48000, 2);
  EXPECT_NE(encoder, nullptr);
  EXPECT_NE(decoder, nullptr);
  const int frames = static_cast<int>(input.size() / 2);
  std::vector<float> output;
  std::vector<float> decoded(kFrame * 2);
  std::vector<uint8_t> packet(4000);
  size_t bytes = 0;
  for (int at = 0; at + kFrame <= frames; at += kFrame) {
    const int32_t size =
        quorix_opus_enc_encode(encoder, &input[2 * at], kFrame, packet.data(), 4000);
    EXPECT_GT(size, 0);
    bytes += static_cast<size_t>(size);
    EXPECT_EQ(quorix_opus_decode(decoder, packet.data(), size, decoded.data(), kFrame), kFrame);
    output.insert(output.end(), decoded.begin(), decoded.end());
  }
  const int32_t lookahead = quorix_opus_enc_lookahead(encoder) + shift_error;
  double signal = 0, noise = 0;
  // Skip the first 100 ms while the codec settles.
  for (size_t n = 4800; n + lookahead < output.size() / 2; ++n)
    for (int c = 0; c < 2; ++c) {
      const double x = input[2 * n + c];
      const double e = output[2 * (n + lookahead) + c] - x;
      signal += x * x;
      noise += e * e;
    }
  quorix_opus_enc_destroy(encoder);
  quorix_opus_destroy(decoder);
  return {10 * std::log10(signal / noise), bytes * 8.0 / (output.size() / 2 / 48000.0)};
}

// At 96 kb/s stereo libopus keeps these tones' waveform to about 35 dB. A
// shift of one sample alone caps the SNR of the same tones near 21 dB
// (error amplitude 2 sin(pi f / 48000) per tone), so 28 dB shows both that
// the codec works and that the lookahead is the true delay, with 7 dB to
// spare for other libopus versions.
TEST(OpusBridge, StereoRoundTripAlignedByLookaheadKeepsTheWaveform) {
  const std::vector<float> input = stereo_tones(48000);
  const RoundTrip aligned = round_trip(input, 96000, OPUS_APPLICATION_AUDIO);
  std::printf("round trip: %.1f dB at %.0f b/s\n", aligned.snr_db, aligned.bits_per_second);
  EXPECT_GT(aligned.snr_db, 28.0);
  EXPECT_NEAR(aligned.bits_per_second, 96000, 96000 * 0.25);
  EXPECT_LT(round_trip(input, 96000, OPUS_APPLICATION_AUDIO, 1).snr_db, 24.0);
  EXPECT_LT(round_trip(input, 96000, OPUS_APPLICATION_AUDIO, -1).snr_db, 24.0);
}

struct ApplicationCase {
  int32_t given;
  int32_t used;
};

TEST(OpusBridge, ApplicationsOtherThanVoipAndLowDelayBecomeAudio) {
  const ApplicationCase cases[] = {
      {2048, OPUS_APPLICATION_VOIP},  {2049, OPUS_APPLICATION_AUDIO},
      {2050, OPUS_APPLICATION_AUDIO}, {0, OPUS_APPLICATION_AUDIO},
      {-1, OPUS_APPLICATION_AUDIO},   {2051, OPUS_APPLICATION_RESTRICTED_LOWDELAY},
  };
  for (const ApplicationCase &c : cases) {
    OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, 64000, c.given);
    ASSERT_NE(encoder, nullptr) << c.given;
    EXPECT_EQ(encoder_setting(encoder, OPUS_GET_APPLICATION_REQUEST), c.used) << c.given;
    // Seen from outside: restricted low delay drops the 4 ms delay compensation.
    EXPECT_EQ(quorix_opus_enc_lookahead(encoder),
              c.used == OPUS_APPLICATION_RESTRICTED_LOWDELAY ? 120 : 312)
        << c.given;
    quorix_opus_enc_destroy(encoder);
  }
}

TEST(OpusBridge, BitrateIsSetOnlyWhenPositiveAndVbrIsAlwaysOn) {
  int error = 0;
  OpusEncoder *plain = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  ASSERT_EQ(error, OPUS_OK);
  opus_int32 automatic = 0;
  opus_encoder_ctl(plain, OPUS_GET_BITRATE(&automatic));
  opus_encoder_destroy(plain);
  for (int32_t bitrate : {64000, 12000, 0, -5}) {
    OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, bitrate, 2049);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder_setting(encoder, OPUS_GET_BITRATE_REQUEST),
              bitrate > 0 ? bitrate : automatic);
    EXPECT_EQ(encoder_setting(encoder, OPUS_GET_VBR_REQUEST), 1);
    quorix_opus_enc_destroy(encoder);
  }
}

TEST(OpusBridge, LookaheadIsWhatLibopusReports) {
  for (int32_t rate : {8000, 12000, 16000, 24000, 48000})
    for (int32_t application : {2048, 2049, 2051}) {
      int error = 0;
      OpusEncoder *plain = opus_encoder_create(rate, 1, application, &error);
      opus_int32 expected = -1;
      opus_encoder_ctl(plain, OPUS_GET_LOOKAHEAD(&expected));
      opus_encoder_destroy(plain);
      OpusEncoderHandle *encoder = quorix_opus_enc_create(rate, 1, 0, application);
      EXPECT_EQ(quorix_opus_enc_lookahead(encoder), expected) << rate << " " << application;
      // rate / 400 + (rate / 250 unless restricted low delay)
      EXPECT_EQ(expected, rate / 400 + (application == 2051 ? 0 : rate / 250));
      quorix_opus_enc_destroy(encoder);
    }
}

TEST(OpusBridge, CreationRefusesBadChannelsAndRates) {
  for (int32_t channels : {0, 3, -1, 255}) {
    EXPECT_EQ(quorix_opus_create(48000, channels), nullptr) << channels;
    EXPECT_EQ(quorix_opus_enc_create(48000, channels, 64000, 2049), nullptr) << channels;
  }
  for (int32_t rate : {44100, 0, -48000, 96000, 22050}) {
    EXPECT_EQ(quorix_opus_create(rate, 2), nullptr) << rate;
    EXPECT_EQ(quorix_opus_enc_create(rate, 2, 64000, 2049), nullptr) << rate;
  }
}

TEST(OpusBridge, NullHandlesAndBuffersGetFailureValues) {
  float pcm[960 * 2] = {};
  uint8_t packet[1500] = {};
  EXPECT_EQ(quorix_opus_decode(nullptr, packet, 10, pcm, 960), -1);
  EXPECT_EQ(quorix_opus_enc_encode(nullptr, pcm, 960, packet, 1500), -1);
  EXPECT_EQ(quorix_opus_enc_lookahead(nullptr), 0);
  EXPECT_EQ(quorix_opus_channels(nullptr), 0);
  EXPECT_EQ(quorix_opus_sample_rate(nullptr), 0);
  quorix_opus_destroy(nullptr);
  quorix_opus_enc_destroy(nullptr);

  OpusDecoderHandle *decoder = quorix_opus_create(48000, 2);
  OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, 64000, 2049);
  ASSERT_NE(decoder, nullptr);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(quorix_opus_decode(decoder, packet, 10, nullptr, 960), -1);
  EXPECT_EQ(quorix_opus_enc_encode(encoder, nullptr, 960, packet, 1500), -1);
  EXPECT_EQ(quorix_opus_enc_encode(encoder, pcm, 960, nullptr, 1500), -1);
  // libopus's own codes pass through.
  EXPECT_EQ(quorix_opus_enc_encode(encoder, pcm, 1000, packet, 1500), OPUS_BAD_ARG);
  const int32_t size = quorix_opus_enc_encode(encoder, pcm, 960, packet, 1500);
  ASSERT_GT(size, 0);
  EXPECT_EQ(quorix_opus_decode(decoder, packet, size, pcm, 0), OPUS_BAD_ARG);
  EXPECT_EQ(quorix_opus_decode(decoder, packet, size, pcm, -960), OPUS_BAD_ARG);
  EXPECT_EQ(quorix_opus_decode(decoder, packet, size, pcm, 480), OPUS_BUFFER_TOO_SMALL);
  const uint8_t bad_packet[] = {0xFF, 0x00};  // code 3 with a frame count of 0
  EXPECT_EQ(quorix_opus_decode(decoder, bad_packet, 2, pcm, 960), OPUS_INVALID_PACKET);
  // A lost packet: concealment fills the frames asked for.
  EXPECT_EQ(quorix_opus_decode(decoder, nullptr, 0, pcm, 960), 960);
  quorix_opus_destroy(decoder);
  quorix_opus_enc_destroy(encoder);
}

TEST(OpusBridge, QueriesAndDestroyServeEitherKind) {
  OpusDecoderHandle *decoder = quorix_opus_create(16000, 1);
  OpusEncoderHandle *encoder = quorix_opus_enc_create(24000, 2, 0, 2048);
  ASSERT_NE(decoder, nullptr);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(quorix_opus_channels(decoder), 1);
  EXPECT_EQ(quorix_opus_sample_rate(decoder), 16000);
  EXPECT_EQ(quorix_opus_channels(encoder), 2);
  EXPECT_EQ(quorix_opus_sample_rate(encoder), 24000);
  // Crossed on purpose: the leak check of the sanitizer build sees both go.
  quorix_opus_enc_destroy(decoder);
  quorix_opus_destroy(encoder);
}

TEST(OpusBridge, ScratchModeIsOneConstantText) {
  const char *first = quorix_opus_scratch_mode();
  EXPECT_STREQ(first, "USE_ALLOCA");
  EXPECT_EQ(quorix_opus_scratch_mode(), first);
}

}  // namespace
}  // namespace quorix::test
