// Seeking in streams: exact positions, the past-the-end rule of each format,
// 32-bit Vorbis indices and requests, and streams that outlive the host's
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "audio_formats.h"

namespace quorix::test {
namespace {

struct OpenStream {
  const FormatApi &api;
  AudioStreamHandle *handle;
  int32_t channels = 0;
  uint64_t total = 0;
  OpenStream(const FormatApi &a, const std::vector<uint8_t> &bytes) : api(a) {
    handle = api.open(bytes.data(), static_cast<int32_t>(bytes.size()), &channels, nullptr, &total);
  }
  ~OpenStream() { api.close(handle); }
  std::vector<float> read(int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    out.resize(static_cast<size_t>(api.read(handle, out.data(), frames)) * channels);
    return out;
  }
};

struct SeekCase {
  const char *file;
  const FormatApi *api;
  float tolerance;  // against the one-shot at the same frames
};

// FLAC and Vorbis decode the same samples wherever they start; after an MP3
// seek libmpg123 primes the bit reservoir from earlier frames, and the first
// frame may round a little differently.
const SeekCase kSeekCases[] = {
    {"tone_44k_stereo_cbr.mp3", &kMp3, 2e-3f}, {"sweep_22k_mono_vbr.mp3", &kMp3, 2e-3f},
    {"square_22k_mono_vbr.mp3", &kMp3, 2e-3f}, {"tone_44k_stereo_notag.mp3", &kMp3, 2e-3f},
    {"square_8k_stereo.flac", &kFlac, 0},      {"square_8k_stereo.oga", &kFlac, 0},
    {"sine_8k_mono_24bit.flac", &kFlac, 0},    {"tone_44k_stereo.ogg", &kVorbis, 0},
    {"tones_48k_5_1.ogg", &kVorbis, 0},
};

class SeekTest : public testing::TestWithParam<SeekCase> {};

TEST_P(SeekTest, NextReadStartsAtTheFrameSought) {
  const SeekCase &c = GetParam();
  const std::vector<uint8_t> bytes = audio_fixture(c.file);
  const Decoded whole = decode_all(*c.api, bytes);
  OpenStream stream(*c.api, bytes);
  ASSERT_NE(stream.handle, nullptr);
  const int64_t frames = whole.frames;
  for (int64_t index : {frames / 2, int64_t{1}, frames - 1, int64_t{577}, int64_t{0}, frames / 3}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(c.api->seek(stream.handle, index), 1);
    const std::vector<float> got = stream.read(200);
    const int64_t expected_frames = std::min<int64_t>(200, frames - index);
    ASSERT_EQ(got.size(), static_cast<size_t>(expected_frames * whole.channels));
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], whole.pcm[index * whole.channels + i], c.tolerance) << "sample " << i;
  }
}

// Frame 0 is a fresh start for every format: the very samples of the first read.
TEST_P(SeekTest, SeekToZeroAfterTheEndStartsOver) {
  const SeekCase &c = GetParam();
  const std::vector<uint8_t> bytes = audio_fixture(c.file);
  OpenStream stream(*c.api, bytes);
  const std::vector<float> first = stream.read(300);
  while (!stream.read(4096).empty()) {
  }
  EXPECT_TRUE(stream.read(10).empty());
  ASSERT_EQ(c.api->seek(stream.handle, 0), 1);
  EXPECT_EQ(stream.read(300), first);
}

TEST_P(SeekTest, NegativeIndexAndEmptyReadsChangeNothing) {
  const SeekCase &c = GetParam();
  const std::vector<uint8_t> bytes = audio_fixture(c.file);
  const Decoded whole = decode_all(*c.api, bytes);
  OpenStream stream(*c.api, bytes);
  stream.read(100);
  EXPECT_EQ(c.api->seek(stream.handle, -1), 0);
  EXPECT_EQ(c.api->seek(stream.handle, INT64_MIN), 0);
  std::vector<float> sentinel(64, 42.0f);
  EXPECT_EQ(c.api->read(stream.handle, sentinel.data(), 0), 0);
  EXPECT_EQ(c.api->read(stream.handle, sentinel.data(), -5), 0);
  EXPECT_EQ(c.api->read(stream.handle, nullptr, 5), 0);
  EXPECT_TRUE(std::all_of(sentinel.begin(), sentinel.end(), [](float v) { return v == 42.0f; }));
  const std::vector<float> next = stream.read(50);
  ASSERT_EQ(next.size(), 50u * whole.channels);
  for (size_t i = 0; i < next.size(); ++i)
    ASSERT_NEAR(next[i], whole.pcm[100 * whole.channels + i], c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeekTest, testing::ValuesIn(kSeekCases));

struct PastEndCase {
  const char *file;
  const FormatApi *api;
  int32_t result;           // of the seek past the end
  bool position_unchanged;  // else the stream is at its end
};

// MP3 decodes forward to the end and fails; FLAC moves to the end and
// succeeds; Vorbis fails and stays where it was.
const PastEndCase kPastEndCases[] = {
    {"tone_44k_stereo_cbr.mp3", &kMp3, 0, false},
    {"tone_44k_stereo_notag.mp3", &kMp3, 0, false},
    {"square_8k_stereo.flac", &kFlac, 1, false},
    {"square_8k_stereo.oga", &kFlac, 1, false},
    {"square_8k_stereo_nototal.flac", &kFlac, 1, false},
    {"tone_44k_stereo.ogg", &kVorbis, 0, true},
    {"tones_48k_5_1.ogg", &kVorbis, 0, true},
};

class PastEndTest : public testing::TestWithParam<PastEndCase> {};

TEST_P(PastEndTest, FollowsTheFormatsRule) {
  const PastEndCase &c = GetParam();
  const std::vector<uint8_t> bytes = audio_fixture(c.file);
  OpenStream reference(*c.api, bytes);
  const std::vector<float> expected = reference.read(400);
  for (int64_t beyond : {int64_t{1}, int64_t{100000}, int64_t{1} << 40}) {
    SCOPED_TRACE(beyond);
    OpenStream stream(*c.api, bytes);
    const std::vector<float> head = stream.read(300);
    // The no-total FLAC knows its end only by decoding: 2500 frames.
    const int64_t end = stream.total > 0 ? static_cast<int64_t>(stream.total) : 2500;
    // Vorbis indices are 32-bit: 2^40 + n would be n.
    const int64_t index = c.api == &kVorbis && beyond > INT32_MAX ? end + 7 : end + beyond;
    EXPECT_EQ(c.api->seek(stream.handle, index), c.result);
    const std::vector<float> after = stream.read(100);
    if (c.position_unchanged) {
      ASSERT_EQ(after.size(), 100u * stream.channels);
      EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.begin() + head.size()));
    } else {
      EXPECT_TRUE(after.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PastEndTest, testing::ValuesIn(kPastEndCases));

TEST(StreamSeek, SeekToTheVeryEndSucceedsWhereTheFormatAllowsIt) {
  for (auto [file, api] :
       {std::pair{"tone_44k_stereo_cbr.mp3", &kMp3}, std::pair{"square_8k_stereo.flac", &kFlac},
        std::pair{"tone_44k_stereo.ogg", &kVorbis}}) {
    OpenStream stream(*api, audio_fixture(file));
    EXPECT_EQ(api->seek(stream.handle, static_cast<int64_t>(stream.total)), 1) << file;
    EXPECT_TRUE(stream.read(10).empty()) << file;
  }
}

TEST(VorbisStream, SeekIndexIsTakenModuloTwoToThe32) {
  const std::vector<uint8_t> bytes = audio_fixture("tone_44k_stereo.ogg");
  const Decoded whole = decode_all(kVorbis, bytes);
  OpenStream stream(kVorbis, bytes);
  ASSERT_EQ(kVorbis.seek(stream.handle, (int64_t{1} << 32) + 1234), 1);
  const std::vector<float> got = stream.read(10);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.pcm.begin() + 2 * 1234));
}

// The request is frames x channels floats in 32-bit signed arithmetic.
TEST(VorbisStream, ReadRequestWrapsInThirtyTwoBits) {
  const std::vector<uint8_t> bytes = audio_fixture("tones_48k_5_1.ogg");
  const Decoded whole = decode_all(kVorbis, bytes);
  OpenStream stream(kVorbis, bytes);
  std::vector<float> buffer(101 * 6, 42.0f);
  // 6 x 0x2AAAAAFF = 2^32 + 506 floats: a request for 84 frames.
  EXPECT_EQ(kVorbis.read(stream.handle, buffer.data(), 0x2AAAAAFF), 84);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 84 * 6, whole.pcm.begin()));
  EXPECT_EQ(buffer[84 * 6], 42.0f);
  // 6 x 0x15555556 = 2^31 + 4: wraps negative, nothing is read.
  EXPECT_EQ(kVorbis.read(stream.handle, buffer.data(), 0x15555556), 0);
  EXPECT_EQ(kVorbis.read(stream.handle, buffer.data(), 1), 1);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 6, whole.pcm.begin() + 84 * 6));
}

TEST(StreamLifetime, StreamsOutliveTheHostsBytes) {
  for (auto [file, api] :
       {std::pair{"tone_44k_stereo_cbr.mp3", &kMp3}, std::pair{"sweep_22k_mono_vbr.mp3", &kMp3},
        std::pair{"square_8k_stereo.oga", &kFlac},
        std::pair{"square_8k_stereo_nototal.flac", &kFlac},
        std::pair{"tones_48k_5_1.ogg", &kVorbis}}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> original = audio_fixture(file);
    auto host = std::make_unique<uint8_t[]>(original.size());
    std::copy(original.begin(), original.end(), host.get());
    int32_t channels = 0;
    uint64_t total = 0;
    AudioStreamHandle *stream =
        api->open(host.get(), static_cast<int32_t>(original.size()), &channels, nullptr, &total);
    ASSERT_NE(stream, nullptr);
    std::fill(host.get(), host.get() + original.size(), uint8_t{0xA5});
    host.reset();
    const std::vector<float> all = read_to_end(*api, stream, channels);
    EXPECT_GT(all.size(), 0u);
    EXPECT_EQ(api->seek(stream, 10), 1);
    std::vector<float> again = read_to_end(*api, stream, channels);
    EXPECT_EQ(again.size() + 10u * channels, all.size());
    api->close(stream);
  }
}

}  // namespace
}  // namespace quorix::test
