// MP3, FLAC and Vorbis decoding of real encoder output: exact counts through
// the one-shot and the stream, bit-exact FLAC, tone quality of the lossy
// formats, and argument handling.
#include <gtest/gtest.h>

#include <cstring>

#include "audio_formats.h"

namespace quorix::test {
namespace {

struct CountCase {
  const char *file;
  const FormatApi *api;
  int32_t channels;
  int32_t sample_rate;
  int32_t one_shot_frames;
  uint64_t stream_total;
  size_t stream_frames;
};

// Sources: 11111 frames (44.1 kHz stereo), 7777 and 5700 (22.05 kHz mono),
// 2500 (8 kHz stereo), 1000 (8 kHz mono, 24-bit), 4800 (48 kHz 5.1). An MP3
// without a LAME tag has nothing to trim: its 11 frames give 11 x 1152.
const CountCase kCountCases[] = {
    {"tone_44k_stereo_cbr.mp3", &kMp3, 2, 44100, 11111, 11111, 11111},
    {"sweep_22k_mono_vbr.mp3", &kMp3, 1, 22050, 7777, 7777, 7777},
    // LAME's delay reaches past the first 576-sample frame.
    {"square_22k_mono_vbr.mp3", &kMp3, 1, 22050, 5700, 5700, 5700},
    {"tone_44k_stereo_notag.mp3", &kMp3, 2, 44100, 12672, 12672, 12672},
    {"tone_44k_stereo_id3.mp3", &kMp3, 2, 44100, 11111, 11111, 11111},
    {"square_8k_stereo.flac", &kFlac, 2, 8000, 2500, 2500, 2500},
    {"square_8k_stereo.oga", &kFlac, 2, 8000, 2500, 2500, 2500},
    {"sine_8k_mono_24bit.flac", &kFlac, 1, 8000, 1000, 1000, 1000},
    // No total recorded: the one-shot is empty, the stream has it all.
    {"square_8k_stereo_nototal.flac", &kFlac, 2, 8000, 0, 0, 2500},
    {"tone_44k_stereo.ogg", &kVorbis, 2, 44100, 11111, 11111, 11111},
    {"tones_48k_5_1.ogg", &kVorbis, 6, 48000, 4800, 4800, 4800},
};

class CountTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountTest, OneShotAndStreamGiveTheExactFramesInAnyChunking) {
  const CountCase &c = GetParam();
  const std::vector<uint8_t> bytes = audio_fixture(c.file);
  const Decoded one_shot = decode_all(*c.api, bytes);
  EXPECT_EQ(one_shot.frames, c.one_shot_frames);
  EXPECT_EQ(one_shot.channels, c.channels);
  EXPECT_EQ(one_shot.sample_rate, c.sample_rate);

  std::vector<float> first;
  for (int32_t chunk : {1000, 333, 1}) {
    int32_t channels = 0, rate = 0;
    uint64_t total = 12345;
    AudioStreamHandle *stream =
        c.api->open(bytes.data(), static_cast<int32_t>(bytes.size()), &channels, &rate, &total);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(rate, c.sample_rate);
    EXPECT_EQ(total, c.stream_total);
    const std::vector<float> all = read_to_end(*c.api, stream, channels, chunk);
    c.api->close(stream);
    EXPECT_EQ(all.size(), c.stream_frames * c.channels) << "chunk " << chunk;
    if (first.empty()) first = all;
    EXPECT_EQ(all, first) << "chunk " << chunk;
  }
  // The same samples: the MP3 stream starts with a seek to frame 0.
  if (c.one_shot_frames > 0) {
    ASSERT_EQ(first.size(), one_shot.pcm.size());
    for (size_t i = 0; i < first.size(); ++i)
      ASSERT_EQ(first[i], one_shot.pcm[i]) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CountTest, testing::ValuesIn(kCountCases));

struct LosslessCase {
  const char *file;
  const char *raw;
  int bytes_per_sample;
};

std::vector<float> raw_as_float(const std::vector<uint8_t> &raw, int bytes_per_sample) {
  std::vector<float> out;
  const double scale = std::ldexp(1.0, -(8 * bytes_per_sample - 1));
  for (size_t i = 0; i + bytes_per_sample <= raw.size(); i += bytes_per_sample) {
    int32_t value = 0;
    for (int b = 0; b < bytes_per_sample; ++b) value |= int32_t{raw[i + b]} << (8 * b);
    value = (value << (32 - 8 * bytes_per_sample)) >> (32 - 8 * bytes_per_sample);
    out.push_back(static_cast<float>(value * scale));
  }
  return out;
}

TEST(FlacDecode, IsBitExactToTheSourceScaledByTwoToTheBitsLessOne) {
  const LosslessCase cases[] = {
      {"square_8k_stereo.flac", "pcm_s16le_8k_stereo.raw", 2},
      {"square_8k_stereo.oga", "pcm_s16le_8k_stereo.raw", 2},
      {"sine_8k_mono_24bit.flac", "pcm_s24le_8k_mono.raw", 3},
  };
  for (const LosslessCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<float> source = raw_as_float(audio_fixture(c.raw), c.bytes_per_sample);
    EXPECT_EQ(decode_all(kFlac, audio_fixture(c.file)).pcm, source);
  }
  // 16-bit means exactly value / 32768.
  const std::vector<float> source = raw_as_float(audio_fixture("pcm_s16le_8k_stereo.raw"), 2);
  const std::vector<uint8_t> raw = audio_fixture("pcm_s16le_8k_stereo.raw");
  EXPECT_EQ(source[1], static_cast<int16_t>(raw[2] | raw[3] << 8) / 32768.0f);
}

TEST(FlacDecode, UnrecordedTotalGivesAnEmptyButRealBuffer) {
  const std::vector<uint8_t> bytes = audio_fixture("square_8k_stereo_nototal.flac");
  float *pcm = nullptr;
  int32_t channels = 0, rate = 0;
  EXPECT_EQ(
      quorix_flac_decode(bytes.data(), static_cast<int32_t>(bytes.size()), &pcm, &channels, &rate),
      0);
  EXPECT_NE(pcm, nullptr);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 8000);
  quorix_sw_free(pcm);
}

struct ToneCase {
  const char *file;
  const FormatApi *api;
  std::vector<double> frequencies;  // per decoded channel
  double min_snr_db;
};

// Each channel is fitted to the tone its source channel carried. For 5.1 the
// WAV order FL FR FC LFE BL BR (300 500 700 100 1100 1300 Hz) comes back in
// Vorbis order FL FC FR BL BR LFE. The thresholds sit well below what the
// encoders reach and far above what a wrong channel or a shifted tone gives.
TEST(LossyDecode, EveryChannelCarriesItsSourceTone) {
  const ToneCase cases[] = {
      {"tone_44k_stereo_cbr.mp3", &kMp3, {440, 660}, 30},
      {"tone_44k_stereo_notag.mp3", &kMp3, {440, 660}, 30},
      {"tone_44k_stereo.ogg", &kVorbis, {440, 660}, 30},
      {"tones_48k_5_1.ogg", &kVorbis, {300, 700, 500, 1100, 1300, 100}, 15},
  };
  for (const ToneCase &c : cases) {
    const Decoded d = decode_all(*c.api, audio_fixture(c.file));
    ASSERT_EQ(d.channels, static_cast<int32_t>(c.frequencies.size()));
    // The no-tag MP3 keeps the codec delay: fit where the tone is steady.
    const int64_t edge = d.frames / 8;
    for (int ch = 0; ch < d.channels; ++ch) {
      const double snr = sine_fit_snr_db(d.pcm.data(), d.channels, ch, edge, d.frames - edge,
                                         c.frequencies[ch], d.sample_rate);
      EXPECT_GT(snr, c.min_snr_db) << c.file << " channel " << ch;
      const double wrong = sine_fit_snr_db(d.pcm.data(), d.channels, ch, edge, d.frames - edge,
                                           c.frequencies[ch] * 1.37, d.sample_rate);
      EXPECT_LT(wrong, 0) << c.file << " channel " << ch;
    }
  }
}

TEST(FileDecode, SeventeenChannelVorbisIsRefused) {
  const std::vector<uint8_t> bytes = audio_fixture("tone_8k_17ch.ogg");
  EXPECT_EQ(decode_all(kVorbis, bytes).frames, -1);
  EXPECT_EQ(
      kVorbis.open(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, nullptr, nullptr),
      nullptr);
}

// MP3 is Layer III; an MP2 stream is not decoded by the MP3 functions.
TEST(FileDecode, LayerTwoStreamIsRefused) {
  const std::vector<uint8_t> bytes = audio_fixture("tone_44k_stereo.mp2");
  EXPECT_EQ(decode_all(kMp3, bytes).frames, -1);
  EXPECT_EQ(kMp3.open(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, nullptr, nullptr),
            nullptr);
}

// Frames of another layer after the first end an MP3 stream: they are not
// decoded (libmpg123's Layer II decoder writes to standard error on some).
TEST(FileDecode, LayerTwoFramesAfterLayerThreeEndTheStream) {
  const std::vector<uint8_t> mp3 = audio_fixture("tone_44k_stereo_notag.mp3");
  std::vector<uint8_t> mixed = mp3;
  const std::vector<uint8_t> mp2 = audio_fixture("tone_44k_stereo.mp2");
  mixed.insert(mixed.end(), mp2.begin(), mp2.end());
  const Decoded decoded = decode_all(kMp3, mixed);
  EXPECT_EQ(decoded.frames, 12672);
  EXPECT_EQ(decoded.pcm, decode_all(kMp3, mp3).pcm);
  const OpenStream stream(kMp3, mixed);
  ASSERT_NE(stream.handle, nullptr);
  EXPECT_EQ(stream.total, 12672u);
}

// A chained stream is its first link: one layout, one total.
TEST(FileDecode, ChainedVorbisDecodesItsFirstLink) {
  std::vector<uint8_t> chained = audio_fixture("tone_44k_stereo.ogg");
  const std::vector<uint8_t> second = audio_fixture("tones_48k_5_1.ogg");
  chained.insert(chained.end(), second.begin(), second.end());
  const Decoded decoded = decode_all(kVorbis, chained);
  EXPECT_EQ(decoded.frames, 11111);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.pcm, decode_all(kVorbis, audio_fixture("tone_44k_stereo.ogg")).pcm);
  const OpenStream stream(kVorbis, chained);
  ASSERT_NE(stream.handle, nullptr);
  EXPECT_EQ(stream.total, 11111u);
  EXPECT_EQ(kVorbis.seek(stream.handle, 11112), 0);
}

TEST(FileDecode, DataOfAnotherFormatIsRefused) {
  const std::vector<uint8_t> mp3 = audio_fixture("tone_44k_stereo_cbr.mp3");
  const std::vector<uint8_t> flac = audio_fixture("square_8k_stereo.flac");
  const std::vector<uint8_t> ogg = audio_fixture("tone_44k_stereo.ogg");
  EXPECT_EQ(decode_all(kFlac, mp3).frames, -1);
  EXPECT_EQ(decode_all(kVorbis, flac).frames, -1);
  EXPECT_EQ(decode_all(kFlac, ogg).frames, -1);
  EXPECT_EQ(decode_all(kVorbis, audio_fixture("square_8k_stereo.oga")).frames, -1);
  const std::vector<uint8_t> zeros(4096, 0);
  for (const FormatApi *api : {&kMp3, &kFlac, &kVorbis})
    EXPECT_EQ(decode_all(*api, zeros).frames, -1) << api->name;
}

TEST(FileDecode, NullPointersAndLengthsFail) {
  const std::vector<uint8_t> bytes = audio_fixture("square_8k_stereo.flac");
  for (const FormatApi *api : {&kMp3, &kFlac, &kVorbis}) {
    SCOPED_TRACE(api->name);
    float *pcm = reinterpret_cast<float *>(0x1);
    int32_t channels = 77, rate = 77;
    uint64_t total = 77;
    EXPECT_EQ(api->decode(nullptr, 100, &pcm, &channels, &rate), -1);
    EXPECT_EQ(api->decode(bytes.data(), 0, &pcm, &channels, &rate), -1);
    EXPECT_EQ(api->decode(bytes.data(), -1, &pcm, &channels, &rate), -1);
    EXPECT_EQ(
        api->decode(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, &channels, &rate),
        -1);
    EXPECT_EQ(pcm, reinterpret_cast<float *>(0x1));
    EXPECT_EQ(channels, 77);
    EXPECT_EQ(rate, 77);
    EXPECT_EQ(api->open(nullptr, 100, &channels, &rate, &total), nullptr);
    EXPECT_EQ(api->open(bytes.data(), 0, &channels, &rate, &total), nullptr);
    EXPECT_EQ(api->open(bytes.data(), -1, &channels, &rate, &total), nullptr);
    EXPECT_EQ(total, 77u);
    float out[8] = {};
    EXPECT_EQ(api->read(nullptr, out, 1), 0);
    EXPECT_EQ(api->seek(nullptr, 0), 0);
    api->close(nullptr);
  }
}

TEST(FileDecode, NullOutputPointersAreSkipped) {
  for (auto [file, api] :
       {std::pair{"tone_44k_stereo_cbr.mp3", &kMp3}, std::pair{"square_8k_stereo.flac", &kFlac},
        std::pair{"tone_44k_stereo.ogg", &kVorbis}}) {
    const std::vector<uint8_t> bytes = audio_fixture(file);
    float *pcm = nullptr;
    EXPECT_GT(api->decode(bytes.data(), static_cast<int32_t>(bytes.size()), &pcm, nullptr, nullptr),
              0);
    quorix_sw_free(pcm);
    AudioStreamHandle *stream =
        api->open(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, nullptr, nullptr);
    ASSERT_NE(stream, nullptr) << file;
    float out[2 * 64];
    EXPECT_EQ(api->read(stream, out, 64), 64) << file;
    api->close(stream);
  }
}

// Handles carry their format: another format's functions give their failure
// values and touch nothing.
TEST(FileDecode, HandleOfAnotherFormatGetsFailureValues) {
  const std::vector<uint8_t> bytes = audio_fixture("square_8k_stereo.flac");
  AudioStreamHandle *stream =
      kFlac.open(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, nullptr, nullptr);
  ASSERT_NE(stream, nullptr);
  float out[2 * 16];
  EXPECT_EQ(kMp3.read(stream, out, 16), 0);
  EXPECT_EQ(kVorbis.read(stream, out, 16), 0);
  EXPECT_EQ(kMp3.seek(stream, 0), 0);
  EXPECT_EQ(kVorbis.seek(stream, 0), 0);
  EXPECT_EQ(kFlac.read(stream, out, 16), 16);
  kFlac.close(stream);
}

}  // namespace
}  // namespace quorix::test
