// Every fixture, cut short and bit-flipped in a fixed pseudo-random pattern,
// through the one-shot and a stream with seeks: failure values or fewer
// frames, never a crash, an out-of-bounds access or a leak (the sanitizer
// build checks the last two). A failing mutation is printed, and under the
// sanitizers the one running when a report fires.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "audio_formats.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace quorix::test {
namespace {

constexpr uint32_t kSeed = 20261215;
constexpr int kFlipsPerFixture = 250;
constexpr int kCutsPerFixture = 40;

std::string g_current_mutation;

[[maybe_unused]] void print_current_mutation() {
  std::fprintf(stderr, "while decoding mutation: %s\n", g_current_mutation.c_str());
}

struct MutationFixture {
  const char *file;
  const FormatApi *api;
};

const MutationFixture kFixtures[] = {
    {"tone_44k_stereo_cbr.mp3", &kMp3},   {"sweep_22k_mono_vbr.mp3", &kMp3},
    {"tone_44k_stereo_notag.mp3", &kMp3}, {"tone_44k_stereo_id3.mp3", &kMp3},
    {"tone_44k_stereo.mp2", &kMp3},       {"square_8k_stereo.flac", &kFlac},
    {"square_8k_stereo.oga", &kFlac},     {"square_8k_stereo_nototal.flac", &kFlac},
    {"sine_8k_mono_24bit.flac", &kFlac},  {"tone_44k_stereo.ogg", &kVorbis},
    {"tones_48k_5_1.ogg", &kVorbis},      {"tone_8k_17ch.ogg", &kVorbis},
};

// Decodes one mutated file every way; returns a description of a broken
// promise, or empty. Vorbis also promises that the one-shot and the stream
// agree: both refuse the file, or the stream starts with the one-shot's frames.
std::string exercise(const FormatApi &api, const std::vector<uint8_t> &bytes,
                     int64_t intact_frames) {
  // An exactly sized copy, so that a read past the end is a sanitizer report.
  std::vector<uint8_t> exact(bytes);
  exact.shrink_to_fit();
  const auto length = static_cast<int32_t>(exact.size());
  float *pcm = nullptr;
  int32_t channels = 0, rate = 0;
  const int32_t frames = api.decode(exact.data(), length, &pcm, &channels, &rate);
  if (frames >= 0 && !pcm) return "one-shot succeeded without a buffer";
  if (frames >= 0 && (channels < 1 || channels > 16)) return "channels " + std::to_string(channels);
  // Touch every frame reported, so a short buffer shows.
  double sum = 0;
  for (int64_t i = 0; i < int64_t{frames} * channels; ++i) sum += pcm[i];
  (void)sum;
  const bool check_agreement = &api == &kVorbis;
  std::vector<float> one_shot;
  if (check_agreement && frames > 0) one_shot.assign(pcm, pcm + int64_t{frames} * channels);
  const int32_t one_shot_channels = channels;
  quorix_sw_free(pcm);

  uint64_t total = 0;
  AudioStreamHandle *stream = api.open(exact.data(), length, &channels, &rate, &total);
  if (check_agreement && (frames < 0) != (stream == nullptr))
    return frames < 0 ? "only the stream opens" : "only the one-shot decodes";
  if (!stream) return {};
  if (check_agreement && channels != one_shot_channels) return "channels differ";
  const int32_t chunk = 777;
  std::vector<float> buffer(static_cast<size_t>(chunk) * channels + 1, 42.0f);
  std::vector<float> first_pass;
  int64_t streamed = 0;
  for (int round = 0; round < 3; ++round) {
    for (int64_t got; (got = api.read(stream, buffer.data(), chunk)) > 0;) {
      if (got > chunk) return "read more than asked";
      if (round == 0 && first_pass.size() < one_shot.size())
        first_pass.insert(first_pass.end(), buffer.begin(), buffer.begin() + got * channels);
      streamed += got;
      if (streamed > (int64_t{1} << 24)) break;
    }
    if (buffer.back() != 42.0f) return "read wrote past the frames asked for";
    api.seek(stream, round == 0 ? 0 : static_cast<int64_t>(total / 2 + 1));
  }
  api.close(stream);
  if (first_pass.size() < one_shot.size()) return "the stream gives fewer frames than the one-shot";
  if (!std::equal(one_shot.begin(), one_shot.end(), first_pass.begin()))
    return "the stream and the one-shot give different frames";
  // A damaged file may decode to more frames than the intact one (a lost
  // sync found again elsewhere), but never wildly more.
  if (frames > 64 * (intact_frames + 65536)) return "implausible frame count";
  return {};
}

TEST(Mutation, DamagedFixturesNeverBreakTheDecoders) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(print_current_mutation);
#endif
  std::mt19937 random(kSeed);
  for (const MutationFixture &f : kFixtures) {
    const std::vector<uint8_t> original = audio_fixture(f.file);
    ASSERT_FALSE(original.empty());
    const int64_t intact = std::max(0, decode_all(*f.api, original).frames);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> mutations;
    for (int i = 0; i < kCutsPerFixture; ++i) {
      // Short heads first, then cuts anywhere.
      const size_t keep = i < 8 ? static_cast<size_t>(i * 7 + 1) : random() % original.size();
      mutations.emplace_back("cut to " + std::to_string(keep) + " bytes",
                             std::vector<uint8_t>(original.begin(), original.begin() + keep));
    }
    for (int i = 0; i < kFlipsPerFixture; ++i) {
      std::vector<uint8_t> flipped = original;
      std::string what = "flip";
      // Mostly in the headers, where a flip reaches the most code.
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < flips; ++k) {
        const size_t span = random() % 2 ? std::min<size_t>(flipped.size(), 512) : flipped.size();
        const size_t at = random() % span;
        const int bit = static_cast<int>(random() % 8);
        flipped[at] ^= static_cast<uint8_t>(1 << bit);
        // Appended piece by piece: GCC 12 at -O3 sees a false overlap in
        // the chained string additions (-Wrestrict).
        what += ' ';
        what += std::to_string(at);
        what += ':';
        what += std::to_string(bit);
      }
      mutations.emplace_back(what, std::move(flipped));
    }
    for (const auto &[what, bytes] : mutations) {
      g_current_mutation = std::string(f.file) + " (seed " + std::to_string(kSeed) + "), " + what;
      const std::string broken = exercise(*f.api, bytes, intact);
      EXPECT_TRUE(broken.empty()) << g_current_mutation << ": " << broken;
    }
  }
  // Random bytes, and random bytes behind each format's magic.
  for (const char *magic : {"", "ID3\x04", "fLaC", "OggS"}) {
    for (int i = 0; i < 10; ++i) {
      std::vector<uint8_t> noise(64 + random() % 4096);
      for (uint8_t &b : noise) b = static_cast<uint8_t>(random());
      std::copy(magic, magic + std::strlen(magic), noise.begin());
      for (const FormatApi *api : {&kMp3, &kFlac, &kVorbis}) {
        g_current_mutation = std::string(api->name) + " noise after '" + magic + "' #" +
                             std::to_string(i) + " (seed " + std::to_string(kSeed) + ")";
        const std::string broken = exercise(*api, noise, 0);
        EXPECT_TRUE(broken.empty()) << g_current_mutation << ": " << broken;
      }
    }
  }
}

}  // namespace
}  // namespace quorix::test
