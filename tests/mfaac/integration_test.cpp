// The AAC shims on real media made by real tools, through the quorix tool (a
// host of the shared library), with ffmpeg and ffprobe as the outside judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio_quality.h"
#include "mfaac/pcm16.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

// How far our round trip's band SNR may fall short of ffmpeg's own AAC
// encoder on the same input at the same bitrate. Both are libavcodec's
// encoder at its defaults, but the shim hands the transform 16-bit samples
// made as its interface prescribes (times 32767, truncated toward zero):
// every sample loses up to one step. At 128 kb/s the encoder is near
// transparent, and its rate loop answers so small a change of input with
// other choices: on these 1.5 s inputs the band SNR moved by up to 2.3 dB
// either way (mono 48 kHz), though fed those very 16-bit samples ffmpeg's
// encoder writes what ours writes, bit for bit (checked below). A slip of
// the shims or the tool (priming misplaced, a unit lost or doubled, channels
// swapped, another bitrate) shows in that check, and costs far more than
// this margin here.
constexpr double kBandSnrMarginDb = 3.0;
constexpr int64_t kFrame = 1024;

std::string shell_quoted(const std::string &path) {
  return "'" + path + "'";
}

int quorix(const std::string &arguments, std::string *output = nullptr) {
  return run_command(std::string(QUORIX_TOOL) + " " + arguments + " 2>&1", output);
}

// Everything ffmpeg decodes from a file, as interleaved float.
std::vector<float> ffmpeg_decode(const std::string &path) {
  std::string bytes;
  EXPECT_EQ(run_command("ffmpeg -v error -i " + shell_quoted(path) + " -f f32le -", &bytes), 0)
      << path;
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::string ffprobe_stream(const std::string &path) {
  std::string out;
  run_command("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                  shell_quoted(path),
              &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// A second and a half of plucked chords (music-like: attacks, decays,
// harmonics) made by sox, once per program.
const std::string &source_wav(int rate, int channels) {
  static std::map<std::pair<int, int>, std::string> made;
  std::string &path = made[{rate, channels}];
  if (path.empty()) {
    path =
        scratch_dir() + "/source_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    const char *remix = channels == 1 ? "1-4" : channels == 2 ? "1,3 2,4" : "1 2 3 4 1,3 2,4";
    const int status = run_command(
        "sox -D -r " + std::to_string(rate) + " -c 4 -n -b 16 -e signed " + shell_quoted(path) +
        " synth 1.5 pluck C3 pluck E4 pluck G4 pluck C5 remix " + remix + " gain -4");
    EXPECT_EQ(status, 0) << "sox cannot make " << path;
  }
  return path;
}

struct RoundTripCase {
  int rate;
  int channels;
};

TEST(AacIntegration, RoundTripThroughTheEncoderShimStandsBesideFfmpegsEncoder) {
  for (const RoundTripCase c : {RoundTripCase{48000, 2}, RoundTripCase{48000, 1},
                                RoundTripCase{44100, 2}, RoundTripCase{44100, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channel(s)");
    const std::string &wav = source_wav(c.rate, c.channels);
    const std::string name =
        scratch_dir() + "/trip_" + std::to_string(c.rate) + "_" + std::to_string(c.channels);
    std::string printed;
    ASSERT_EQ(quorix("aac-encode " + shell_quoted(wav) + " " + shell_quoted(name + ".m4a") +
                         " --bitrate 128000",
                     &printed),
              0)
        << printed;
    EXPECT_NE(printed.find("delay: 1024 frames of priming"), std::string::npos) << printed;
    EXPECT_EQ(ffprobe_stream(name + ".m4a"),
              "aac," + std::to_string(c.rate) + "," + std::to_string(c.channels));
    ASSERT_EQ(run_command("ffmpeg -v error -y -i " + shell_quoted(wav) + " -c:a aac -b:a 128000 " +
                          shell_quoted(name + "_ffmpeg.m4a")),
              0);
    const std::vector<float> source = ffmpeg_decode(wav);
    const std::vector<float> ours = ffmpeg_decode(name + ".m4a");
    const std::vector<float> peer = ffmpeg_decode(name + "_ffmpeg.m4a");
    // ffmpeg's encoder on the very samples the shim gives the transform.
    std::vector<uint8_t> samples(source.size() * 2);
    for (size_t i = 0; i < source.size(); ++i) {
      const int16_t sample = mfaac::to_pcm16(source[i]);
      std::memcpy(samples.data() + 2 * i, &sample, 2);
    }
    write_file(name + ".s16", samples);
    ASSERT_EQ(run_command("ffmpeg -v error -y -f s16le -ar " + std::to_string(c.rate) + " -ac " +
                          std::to_string(c.channels) + " -i " + shell_quoted(name + ".s16") +
                          " -c:a aac -b:a 128000 " + shell_quoted(name + "_same_samples.m4a")),
              0);
    EXPECT_EQ(ours, ffmpeg_decode(name + "_same_samples.m4a"));
    const int64_t source_frames = static_cast<int64_t>(source.size()) / c.channels;
    const int64_t our_frames = static_cast<int64_t>(ours.size()) / c.channels;
    // ffmpeg trims the priming our edit list records; what remains is the
    // input, padded to the last whole frame at most.
    EXPECT_GE(our_frames, source_frames);
    EXPECT_LE(our_frames - source_frames, kFrame);
    EXPECT_EQ(our_frames, static_cast<int64_t>(peer.size()) / c.channels);
    const double our_snr = quorix::cli::band_snr_db(source, ours, c.channels, c.rate);
    const double peer_snr = quorix::cli::band_snr_db(source, peer, c.channels, c.rate);
    EXPECT_GE(our_snr, peer_snr - kBandSnrMarginDb)
        << "ours " << our_snr << ", ffmpeg " << peer_snr;
    // A figure worth having: the sound came back, not noise.
    EXPECT_GT(our_snr, 12) << our_snr;
    std::printf("[ figures  ] %d Hz %d ch 128 kb/s: band SNR ours %.2f dB, ffmpeg %.2f dB\n",
                c.rate, c.channels, our_snr, peer_snr);
  }
}

TEST(AacIntegration, AdtsOutputIsReadByFfmpeg) {
  const std::string &wav = source_wav(44100, 2);
  const std::string out = scratch_dir() + "/adts.aac";
  std::string printed;
  ASSERT_EQ(quorix("aac-encode " + shell_quoted(wav) + " " + shell_quoted(out) + " --bitrate 96000",
                   &printed),
            0)
      << printed;
  EXPECT_EQ(ffprobe_stream(out), "aac,44100,2");
  // ADTS records no priming: ffmpeg decodes it too.
  const int64_t frames = static_cast<int64_t>(ffmpeg_decode(out).size()) / 2;
  const int64_t source_frames = static_cast<int64_t>(ffmpeg_decode(wav).size()) / 2;
  EXPECT_GE(frames, source_frames + kFrame);
  EXPECT_LE(frames, source_frames + 2 * kFrame);
}

struct DecodeCase {
  int rate;
  int channels;
  const char *extension;
  int bitrate;
};

TEST(AacIntegration, DecodingFfmpegFilesGivesWhatFfmpegDecodesSampleForSample) {
  for (const DecodeCase c :
       {DecodeCase{44100, 1, "aac", 64000}, DecodeCase{48000, 2, "m4a", 128000},
        DecodeCase{48000, 6, "m4a", 256000}, DecodeCase{48000, 6, "aac", 256000}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.rate << " Hz, " << c.channels << " ch, ." << c.extension);
    const std::string name = scratch_dir() + "/ffmpeg_" + std::to_string(c.rate) + "_" +
                             std::to_string(c.channels) + "." + c.extension;
    ASSERT_EQ(run_command("ffmpeg -v error -y -i " + shell_quoted(source_wav(c.rate, c.channels)) +
                          " -c:a aac -b:a " + std::to_string(c.bitrate) + " " + shell_quoted(name)),
              0);
    std::string printed;
    ASSERT_EQ(
        quorix("aac-decode " + shell_quoted(name) + " " + shell_quoted(name + ".wav"), &printed), 0)
        << printed;
    EXPECT_NE(printed.find("format changes: 0"), std::string::npos) << printed;
    const std::vector<float> ours = ffmpeg_decode(name + ".wav");
    const std::vector<float> theirs = ffmpeg_decode(name);
    // ffmpeg keeps what follows an MP4's presentation (the encoder's padding);
    // the tool drops it, so an MP4 decodes to the input's length. ADTS records
    // no trimming: both give every sample.
    const size_t expected = std::string(c.extension) == "m4a"
                                ? ffmpeg_decode(source_wav(c.rate, c.channels)).size()
                                : theirs.size();
    ASSERT_EQ(ours.size(), expected);
    ASSERT_LE(ours.size(), theirs.size());
    ASSERT_FALSE(ours.empty());
    float largest = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      largest = std::max(largest, std::fabs(ours[i] - theirs[i]));
    // The same decoder: equal up to rounding.
    EXPECT_LE(largest, 1e-6f);
    EXPECT_EQ(ffprobe_stream(name + ".wav"),
              "pcm_f32le," + std::to_string(c.rate) + "," + std::to_string(c.channels));
  }
}

TEST(AacIntegration, ToolResamplesRefusesAndLists) {
  std::string printed;
  // 32 kHz is resampled to 48 kHz, and the tool says so.
  const std::string wav32 = scratch_dir() + "/in32.wav";
  ASSERT_EQ(run_command("sox -D -r 32000 -n -c 1 -b 16 -e signed " + shell_quoted(wav32) +
                        " synth 0.3 sine 500 gain -6"),
            0);
  ASSERT_EQ(
      quorix("aac-encode " + shell_quoted(wav32) + " " + shell_quoted(scratch_dir() + "/r.m4a"),
             &printed),
      0)
      << printed;
  EXPECT_NE(printed.find("resampling 32000 Hz to 48000 Hz"), std::string::npos) << printed;
  EXPECT_EQ(ffprobe_stream(scratch_dir() + "/r.m4a"), "aac,48000,1");
  // A rate the encoder does not take is refused up front, naming the rates it does.
  EXPECT_EQ(quorix("aac-encode " + shell_quoted(source_wav(48000, 2)) + " " +
                       shell_quoted(scratch_dir() + "/x.m4a") + " --bitrate 64000",
                   &printed),
            2);
  EXPECT_NE(printed.find("the AAC encoder takes 96000, 128000, 160000 or 192000 b/s, not 64 kb/s"),
            std::string::npos)
      << printed;
  EXPECT_EQ(quorix("aac-encode " + shell_quoted(source_wav(48000, 6)) + " " +
                       shell_quoted(scratch_dir() + "/x.m4a"),
                   &printed),
            1);
  EXPECT_NE(printed.find("takes mono or stereo"), std::string::npos) << printed;
  EXPECT_EQ(
      quorix("aac-decode " + shell_quoted(wav32) + " " + shell_quoted(scratch_dir() + "/x.wav"),
             &printed),
      1);
  EXPECT_EQ(quorix("--help", &printed), 0);
  EXPECT_NE(printed.find("aac-encode IN.wav OUT\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("aac-decode IN OUT.wav\n"), std::string::npos) << printed;
  EXPECT_EQ(quorix("probe", &printed), 0) << printed;
  EXPECT_NE(printed.find("AAC decoder\n  has_mft: 1\n  create AAC-LC 48000 Hz stereo: ok"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("create 48000 Hz stereo 128 kb/s: ok, AudioSpecificConfig 11 90"),
            std::string::npos)
      << printed;
}

}  // namespace
}  // namespace quorix::test
