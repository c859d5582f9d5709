// Truncated files and headers that lie about their length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio_formats.h"

namespace quorix::test {
namespace {

uint64_t stream_total(const FormatApi &api, const std::vector<uint8_t> &bytes) {
  const OpenStream stream(api, bytes);
  EXPECT_NE(stream.handle, nullptr);
  return stream.total;
}

// Ogg pages carry a CRC over the page with its CRC field zeroed
// (polynomial 0x04C11DB7, no reflection, initial value 0).
void fix_ogg_crcs(std::vector<uint8_t> &ogg) {
  for (size_t at = 0; at + 27 <= ogg.size();) {
    if (std::memcmp(&ogg[at], "OggS", 4) != 0) return;
    const size_t segments = ogg[at + 26];
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments && at + 27 + s < ogg.size(); ++s) length += ogg[at + 27 + s];
    if (at + length > ogg.size()) return;
    std::memset(&ogg[at + 22], 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
      crc ^= uint32_t{ogg[at + i]} << 24;
      for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int b = 0; b < 4; ++b) ogg[at + 22 + b] = static_cast<uint8_t>(crc >> (8 * b));
    at += length;
  }
}

// Sets the granule position of every page from `first` on (negative: count
// from the last page).
void set_granules(std::vector<uint8_t> &ogg, int first, uint64_t granule) {
  std::vector<size_t> pages;
  for (size_t at = 0; at + 27 <= ogg.size();) {
    pages.push_back(at);
    const size_t segments = ogg[at + 26];
    size_t length = 27 + segments;
    for (size_t s = 0; s < segments && at + 27 + s < ogg.size(); ++s) length += ogg[at + 27 + s];
    at += length;
  }
  const size_t from = first >= 0 ? static_cast<size_t>(first) : pages.size() + first;
  for (size_t p = from; p < pages.size(); ++p)
    for (int b = 0; b < 8; ++b) ogg[pages[p] + 6 + b] = static_cast<uint8_t>(granule >> (8 * b));
  fix_ogg_crcs(ogg);
}

struct TruncationCase {
  const char *file;
  const FormatApi *api;
  double kept;             // share of the bytes left
  bool total_from_header;  // else the total is found in the truncated data itself
};

TEST(DamagedInput, TruncatedFilesDecodeToFewerFramesThanTheirTotal) {
  const TruncationCase cases[] = {
      {"tone_44k_stereo_cbr.mp3", &kMp3, 0.6, true},
      {"sweep_22k_mono_vbr.mp3", &kMp3, 0.6, true},
      {"tone_44k_stereo_notag.mp3", &kMp3, 0.6, false},
      {"square_8k_stereo.flac", &kFlac, 0.6, true},
      // Ogg pages are whole or nothing: cut inside the last one.
      {"square_8k_stereo.oga", &kFlac, 0.95, true},
      {"tone_44k_stereo.ogg", &kVorbis, 0.95, false},
  };
  for (const TruncationCase &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = audio_fixture(c.file);
    const Decoded full = decode_all(*c.api, bytes);
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.kept));
    const Decoded cut = decode_all(*c.api, bytes);
    EXPECT_GT(cut.frames, 0);
    EXPECT_LT(cut.frames, full.frames);
    const uint64_t total = stream_total(*c.api, bytes);
    if (c.total_from_header) {
      EXPECT_EQ(total, static_cast<uint64_t>(full.frames));
    } else {
      EXPECT_LT(total, static_cast<uint64_t>(full.frames));
    }
    // The stream gives what the one-shot gives.
    int32_t channels = 0;
    AudioStreamHandle *stream =
        c.api->open(bytes.data(), static_cast<int32_t>(bytes.size()), &channels, nullptr, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_to_end(*c.api, stream, channels).size(), cut.pcm.size());
    c.api->close(stream);
  }
}

// A header claiming billions of frames costs memory only for the frames the
// data holds (an up-front block of the claimed size would be hundreds of
// gigabytes, which the sanitizer build refuses outright).
TEST(DamagedInput, HeaderClaimingBillionsOfFramesDecodesWhatIsThere) {
  // FLAC: the 36-bit STREAMINFO total, all ones.
  std::vector<uint8_t> flac = audio_fixture("square_8k_stereo.flac");
  flac[21] |= 0x0F;
  std::memset(&flac[22], 0xFF, 4);
  EXPECT_EQ(stream_total(kFlac, flac), (uint64_t{1} << 36) - 1);
  EXPECT_EQ(decode_all(kFlac, flac).frames, 2500);

  // MP3: the frame count of the Info header (big-endian, after the flags).
  std::vector<uint8_t> mp3 = audio_fixture("tone_44k_stereo_cbr.mp3");
  auto info = std::search(mp3.begin(), mp3.end(), std::begin("Info"), std::end("Info") - 1);
  ASSERT_NE(info, mp3.end());
  ASSERT_TRUE(info[7] & 1);  // frame count present
  std::memset(&*info + 8, 0x7F, 1);
  std::memset(&*info + 9, 0xFF, 3);
  EXPECT_GT(stream_total(kMp3, mp3), uint64_t{1} << 40);
  const Decoded mp3_decoded = decode_all(kMp3, mp3);
  EXPECT_GE(mp3_decoded.frames, 11111);
  EXPECT_LT(mp3_decoded.frames, 11111 + 2 * 1152);

  // Vorbis: the last granule position, near 2^32.
  std::vector<uint8_t> ogg = audio_fixture("tone_44k_stereo.ogg");
  set_granules(ogg, -1, 0xFFFFFF00u);
  const uint64_t claimed = stream_total(kVorbis, ogg);
  EXPECT_GT(claimed, uint64_t{1} << 31);
  // total x 2 floats wraps in 32 bits to a small request: that many frames.
  const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(claimed) * 2u);
  const Decoded vorbis = decode_all(kVorbis, ogg);
  EXPECT_EQ(vorbis.frames, wrapped > 0 ? std::min(wrapped / 2, 11111) : 0);
}

// A second link whose setup header is damaged (with valid page CRCs): only
// the first link is decoded, and nothing leaks (a reader that searched every
// link could lose memory on such a link; the sanitizer build checks).
TEST(DamagedInput, ChainedVorbisWithABrokenSecondLink) {
  std::vector<uint8_t> second = audio_fixture("tones_48k_5_1.ogg");
  second[58 + 27 + second[58 + 26] + 1000] ^= 0xFF;  // inside the setup packet
  fix_ogg_crcs(second);
  std::vector<uint8_t> chained = audio_fixture("tone_44k_stereo.ogg");
  chained.insert(chained.end(), second.begin(), second.end());
  const Decoded decoded = decode_all(kVorbis, chained);
  EXPECT_EQ(decoded.frames, 11111);
  EXPECT_EQ(decoded.channels, 2);
}

// A last granule position past 32 bits: the total saturates. Wrapped, it
// would be small, or 0 at a multiple of 2^32 and fail every seek.
TEST(DamagedInput, VorbisTotalPastThirtyTwoBitsSaturates) {
  for (uint64_t granule : {(uint64_t{1} << 32) + 11111, uint64_t{1} << 33}) {
    SCOPED_TRACE(granule);
    std::vector<uint8_t> ogg = audio_fixture("tone_44k_stereo.ogg");
    set_granules(ogg, -1, granule);
    const OpenStream stream(kVorbis, ogg);
    ASSERT_NE(stream.handle, nullptr);
    EXPECT_EQ(stream.total, 0xFFFFFFFEu);
    EXPECT_EQ(kVorbis.seek(stream.handle, 5000), 1);
  }
}

// The sample rate crosses the interface as int32: a header claiming more is
// refused rather than reported negative.
TEST(DamagedInput, VorbisRatePastInt32IsRefused) {
  const std::pair<uint32_t, bool> cases[] = {
      {0x7FFFFFFFu, true}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const auto &[rate, accepted] : cases) {
    SCOPED_TRACE(rate);
    std::vector<uint8_t> ogg = audio_fixture("tone_44k_stereo.ogg");
    // The identification header opens the first page's body; its rate
    // follows packet type, "vorbis", version and channels.
    const size_t rate_at = 27 + ogg[26] + 12;
    for (int b = 0; b < 4; ++b) ogg[rate_at + b] = static_cast<uint8_t>(rate >> (8 * b));
    fix_ogg_crcs(ogg);
    const int32_t expected_rate = accepted ? static_cast<int32_t>(rate) : 0;
    const Decoded decoded = decode_all(kVorbis, ogg);
    EXPECT_EQ(decoded.frames, accepted ? 11111 : -1);
    EXPECT_EQ(decoded.sample_rate, expected_rate);
    const OpenStream stream(kVorbis, ogg);
    EXPECT_EQ(stream.handle != nullptr, accepted);
    EXPECT_EQ(stream.sample_rate, expected_rate);
  }
}

TEST(DamagedInput, VorbisWithoutATotalFailsEverySeek) {
  std::vector<uint8_t> ogg = audio_fixture("tone_44k_stereo.ogg");
  set_granules(ogg, 0, 0);
  int32_t channels = 0;
  uint64_t total = 99;
  AudioStreamHandle *stream =
      kVorbis.open(ogg.data(), static_cast<int32_t>(ogg.size()), &channels, nullptr, &total);
  ASSERT_NE(stream, nullptr) << "a stream without granule positions still opens";
  EXPECT_EQ(total, 0u);
  for (int64_t index : {0, 1, 100}) EXPECT_EQ(kVorbis.seek(stream, index), 0) << index;
  kVorbis.close(stream);
}

// Pages of several streams spliced together, some with broken CRCs, found by
// fuzzing the stream exports (libvorbisfile's Ogg layer crashed on them in
// the read after a seek to 0). Read as the fuzz target reads them: what is left
// of the stream decodes the same in one shot, through a stream, and after the
// seeks; the seek past the end fails.
TEST(DamagedInput, SplicedVorbisPagesDecodeTheSameEveryWay) {
  for (const char *file : {"damaged_spliced_pages_stereo.ogg", "damaged_spliced_pages_5_1.ogg"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes = audio_fixture(file);
    const Decoded one_shot = decode_all(kVorbis, bytes);
    const OpenStream stream(kVorbis, bytes);
    ASSERT_EQ(stream.handle == nullptr, one_shot.frames < 0);
    if (!stream.handle) continue;
    EXPECT_EQ(stream.channels, one_shot.channels);
    EXPECT_LE(static_cast<uint64_t>(one_shot.frames), stream.total);
    const std::vector<float> all = read_to_end(kVorbis, stream.handle, stream.channels);
    ASSERT_GE(all.size(), one_shot.pcm.size());
    EXPECT_TRUE(std::equal(one_shot.pcm.begin(), one_shot.pcm.end(), all.begin()));
    const auto total = static_cast<int64_t>(stream.total);
    for (int64_t index : {int64_t{0}, total / 3}) {
      ASSERT_EQ(kVorbis.seek(stream.handle, index), 1) << index;
      const std::vector<float> rest = read_to_end(kVorbis, stream.handle, stream.channels);
      ASSERT_EQ(rest.size(), all.size() - static_cast<size_t>(index * stream.channels));
      EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + index * stream.channels));
    }
    EXPECT_EQ(kVorbis.seek(stream.handle, total + 5), 0);
    float frame[16];
    EXPECT_EQ(kVorbis.read(stream.handle, frame, 1), 0);
  }
}

}  // namespace
}  // namespace quorix::test
