// quorix decode-audio and opus-roundtrip on committed fixtures; their WAV
// output is read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace quorix::test {
namespace {

// The number printed after `label` ("SNR: " -> 31.5), or NaN.
double number_after(const std::string &text, const std::string &label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::string fixture(const std::string &name) {
  return source_path("tests/data/audio/" + name);
}

int quorix(const std::string &arguments, std::string *output = nullptr) {
  return run_command(std::string(QUORIX_TOOL) + " " + arguments + " 2>&1", output);
}

// "channels,sample_rate,frames" of the first stream, as ffprobe sees it.
std::string probe(const std::string &path) {
  std::string out;
  run_command(
      "ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,duration_ts "
      "-of csv=p=0 '" +
          path + "'",
      &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

struct DecodeCase {
  const char *file;
  const char *format;
  const char *probed;  // codec, rate, channels, frames of the WAV written
};

TEST(ToolAudio, DecodeAudioWritesFloatWavOfEveryFormat) {
  const DecodeCase cases[] = {
      {"tone_44k_stereo_cbr.mp3", "MP3", "pcm_f32le,44100,2,11111"},
      {"tone_44k_stereo_id3.mp3", "MP3", "pcm_f32le,44100,2,11111"},
      {"square_8k_stereo.flac", "FLAC", "pcm_f32le,8000,2,2500"},
      {"square_8k_stereo.oga", "Ogg FLAC", "pcm_f32le,8000,2,2500"},
      {"tones_48k_5_1.ogg", "Ogg Vorbis", "pcm_f32le,48000,6,4800"},
  };
  const std::string dir = scratch_dir();
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = dir + "/" + c.file + ".wav";
    std::string printed;
    ASSERT_EQ(quorix("decode-audio '" + fixture(c.file) + "' '" + out + "'", &printed), 0)
        << printed;
    EXPECT_NE(printed.find(std::string("format: ") + c.format + "\n"), std::string::npos)
        << printed;
    EXPECT_EQ(probe(out), c.probed);
  }
}

TEST(ToolAudio, DecodedFlacConvertsBackToTheSourceExactly) {
  const std::string dir = scratch_dir();
  const std::string wav = dir + "/lossless.wav";
  const std::string raw = dir + "/lossless.raw";
  ASSERT_EQ(quorix("decode-audio --stream --chunk 100 '" + fixture("square_8k_stereo.oga") + "' '" +
                   wav + "'"),
            0);
  ASSERT_EQ(run_command("ffmpeg -v error -y -i '" + wav + "' -f s16le '" + raw + "'"), 0);
  EXPECT_EQ(read_file(raw), read_file(fixture("pcm_s16le_8k_stereo.raw")));
}

TEST(ToolAudio, StreamSeekSkipsTheFramesBeforeIt) {
  const std::string out = scratch_dir() + "/seek.wav";
  std::string printed;
  ASSERT_EQ(quorix("decode-audio --stream --seek 1000 '" + fixture("tone_44k_stereo.ogg") + "' '" +
                       out + "'",
                   &printed),
            0);
  EXPECT_NE(printed.find("stream total: 11111\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("frames: 10111\n"), std::string::npos) << printed;
  EXPECT_EQ(probe(out), "pcm_f32le,44100,2,10111");
}

struct FailureCase {
  std::string arguments;
  int exit_code;
  const char *message;
};

TEST(ToolAudio, UnreadableUnsupportedAndMistypedGetClearErrors) {
  const std::string out = scratch_dir() + "/never.wav";
  const FailureCase cases[] = {
      {"decode-audio /no/such/file.mp3 " + out, 1, "cannot read /no/such/file.mp3"},
      {"decode-audio '" + fixture("tone_48k_stereo.opus") + "' " + out, 1,
       "unsupported audio format (Ogg Opus)"},
      {"decode-audio '" + fixture("pcm_s16le_8k_stereo.raw") + "' " + out, 1,
       "unsupported audio format (unknown)"},
      {"decode-audio '" + fixture("tone_8k_17ch.ogg") + "' " + out, 1,
       "the Ogg Vorbis decoder refused the data"},
      {"decode-audio only-one-argument", 2, "wants IN and OUT.wav"},
      {"decode-audio a b --seek 3", 2, "--chunk and --seek go with --stream"},
      {"decode-audio a b --stream --chunk x", 2, "--chunk wants an integer"},
      {"opus-roundtrip '" + fixture("tone_44k_stereo.ogg") + "' " + out, 1, "not a RIFF WAVE file"},
      {"opus-roundtrip a b --app music", 2, "--app wants voip, audio or lowdelay"},
      // A directory reads as an error, not as an exception out of the reader.
      {"decode-audio '" + scratch_dir() + "' " + out, 1, "Is a directory"},
      {"opus-roundtrip '" + scratch_dir() + "' " + out, 1, "Is a directory"},
      // A write that fails only when the file is closed (100 frames, still in
      // the stream's buffer until then) is still a failure.
      {"decode-audio '" + fixture("square_8k_stereo.flac") + "' /dev/full --stream --seek 2400", 1,
       "cannot write /dev/full: No space left on device"},
  };
  for (const FailureCase &c : cases) {
    std::string printed;
    EXPECT_EQ(quorix(c.arguments, &printed), c.exit_code) << c.arguments;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.arguments << "\n" << printed;
  }
}

TEST(ToolAudio, OpusRoundTripReportsBitrateAndSnrOfAnAlignedOutput) {
  const std::string dir = scratch_dir();
  const std::string in = dir + "/tones48.wav";
  const std::string out = dir + "/tones48_opus.wav";
  ASSERT_EQ(run_command("sox -D -r 48000 -n -c 2 -b 16 -e signed '" + in +
                        "' synth 0.5 sine 440 sine 1000 gain -6 2>/dev/null"),
            0);
  std::string printed;
  ASSERT_EQ(
      quorix("opus-roundtrip '" + in + "' '" + out + "' --bitrate 96000 --app audio", &printed), 0)
      << printed;
  // Pure tones at 96 kb/s come back within ~30 dB when the alignment is right;
  // a misaligned output of these tones stays under 20 dB.
  EXPECT_GT(number_after(printed, "SNR: "), 25.0) << printed;
  EXPECT_NEAR(number_after(printed, "bitrate: "), 96, 30) << printed;
  EXPECT_NE(printed.find("lookahead: 312 frames"), std::string::npos);
  EXPECT_EQ(probe(out), "pcm_f32le,48000,2,24000");
}

// Media made once per run by the real tools, in the scratch folder.
std::string made(const std::string &name, const std::string &command) {
  const std::string path = scratch_dir() + "/" + name;
  if (!std::filesystem::exists(path)) {
    EXPECT_EQ(run_command(command + " 2>&1 >/dev/null"), 0) << command;
  }
  return path;
}

// Six tones, one a channel, 0.1 s at 48 kHz, as a 16-bit WAV of N channels.
std::string tones_wav(int channels) {
  std::string synth;
  for (int c = 0; c < channels; ++c) synth += " sine " + std::to_string(200 + 150 * c);
  const std::string name = "tones_" + std::to_string(channels) + "ch.wav";
  return made(name, "sox -D -r 48000 -n -c " + std::to_string(channels) + " -b 16 -e signed '" +
                        scratch_dir() + "/" + name + "' synth 4800s" + synth + " gain -6");
}

// What ffmpeg decodes from `path`, interleaved float in its channel order.
std::vector<float> ffmpeg_samples(const std::string &path) {
  std::string raw;
  EXPECT_EQ(run_command("ffmpeg -v error -i '" + path + "' -f f32le -", &raw), 0) << path;
  std::vector<float> samples(raw.size() / sizeof(float));
  std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
  return samples;
}

std::string layout_of(const std::string &path) {
  std::string out;
  run_command("ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 '" + path + "'",
              &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The largest difference over the samples both hold.
float largest_difference(const std::vector<float> &a, const std::vector<float> &b) {
  float largest = a.empty() || b.empty() ? INFINITY : 0.0f;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

struct LayoutCase {
  const char *name;
  int channels;
  const char *encode;  // turns IN (a WAV) into OUT
  const char *command;
  const char *layout;         // as ffprobe names our WAV's
  const char *source_layout;  // and the source's
};

// Our WAV, read by ffmpeg through its channel mask, holds what ffmpeg decodes
// from the source, channel for channel, and is as long as the source.
TEST(ToolAudio, MultichannelWavCarriesWavOrderAndItsMask) {
  const LayoutCase cases[] = {
      {"vorbis3.ogg", 3, "oggenc -Q IN -o OUT", "decode-audio", "3.0", "3.0"},
      {"vorbis6.ogg", 6, "oggenc -Q IN -o OUT", "decode-audio", "5.1", "5.1"},
      {"vorbis8.ogg", 8, "oggenc -Q IN -o OUT", "decode-audio", "7.1", "7.1"},
      {"flac6.flac", 6, "flac -s -f IN -o OUT", "decode-audio", "5.1", "5.1"},
      // ffmpeg's Ogg FLAC reader names the same six channels' back pair "side".
      {"flac6.oga", 6, "flac -s -f --ogg IN -o OUT", "decode-audio", "5.1", "5.1(side)"},
      {"aac6.m4a", 6, "ffmpeg -v error -y -i IN -c:a aac OUT", "aac-decode", "5.1", "5.1"},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string encode = c.encode;
    const std::string source = scratch_dir() + "/" + c.name;
    encode.replace(encode.find("IN"), 2, "'" + tones_wav(c.channels) + "'");
    encode.replace(encode.find("OUT"), 3, "'" + source + "'");
    made(c.name, encode);
    const std::string out = source + ".wav";
    std::string printed;
    ASSERT_EQ(quorix(std::string(c.command) + " '" + source + "' '" + out + "'", &printed), 0)
        << printed;
    EXPECT_EQ(layout_of(out), c.layout);
    EXPECT_EQ(layout_of(source), c.source_layout);
    const std::vector<float> ours = ffmpeg_samples(out), theirs = ffmpeg_samples(source);
    EXPECT_LT(largest_difference(ours, theirs), 1e-6f);
    if (std::string(c.command) == "decode-audio") {
      EXPECT_EQ(ours.size(), size_t{4800} * c.channels);
    }
  }
}

// A 0.25 s tone at 24 kHz as AAC-LC in M4A (timescale 24000), its
// AudioSpecificConfig then marked as carrying SBR at 48 kHz: the decoders
// give 48 kHz, with the MP4's priming and end counted at 24 kHz.
std::string he_aac_m4a() {
  const std::string lc = made("lc24k.m4a",
                              "ffmpeg -v error -y -f lavfi -i sine=f=440:sample_rate=24000:d=0.25 "
                              "-ac 2 -c:a aac -b:a 64k '" +
                                  scratch_dir() + "/lc24k.m4a'");
  std::vector<uint8_t> file = read_file(lc);
  // LC, 24 kHz, stereo, then the SBR sync extension saying "no SBR".
  const uint8_t plain[] = {0x13, 0x10, 0x56, 0xE5, 0x00};
  // The same with SBR present, its rate index 3 (48 kHz).
  const uint8_t sbr[] = {0x13, 0x10, 0x56, 0xE5, 0x98};
  const auto at = std::search(file.begin(), file.end(), plain, plain + sizeof plain);
  EXPECT_NE(at, file.end());
  if (at != file.end()) std::copy(sbr, sbr + sizeof sbr, at);
  const std::string path = scratch_dir() + "/he24k.m4a";
  write_file(path, file);
  return path;
}

struct AacCase {
  const char *name;
  std::string input;
  int64_t frames;    // the decoded length; 0: ffmpeg's
  const char *said;  // part of the summary
};

// The trimming and the container: judged against ffmpeg's decode of the same
// file (which trims the priming but, here, not the end).
TEST(ToolAudio, AacDecodeTrimsInOutputSamplesAndNamesItsContainer) {
  const std::string dir = scratch_dir();
  const std::string wav4 =
      made("four_seconds.wav", "sox -D -r 48000 -n -c 2 -b 16 -e signed '" + dir +
                                   "/four_seconds.wav' synth 4 sine 440");
  ASSERT_EQ(quorix("aac-encode '" + wav4 + "' '" + dir + "/four_seconds.m4a'"), 0);
  const std::string one_second = "ffmpeg -v error -y -i '" + wav4 + "' -t 1 -c:a aac ";
  const AacCase cases[] = {
      {"our MP4", dir + "/four_seconds.m4a", 192000,
       "of padding (the MP4 edit list and sample times)"},
      {"HE-AAC, core-rate timescale", he_aac_m4a(), 12000, "trimmed: 2048 frames of priming"},
      {"MPEG-TS", made("one_second.ts", one_second + "'" + dir + "/one_second.ts'"), 0,
       "input: MPEG-TS (ADTS inside), 48 access units"},
      {"Matroska", made("one_second.mkv", one_second + "'" + dir + "/one_second.mkv'"), 0,
       "input: Matroska, 48 access units"},
  };
  for (const AacCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = c.input + ".wav";
    std::string printed;
    ASSERT_EQ(quorix("aac-decode '" + c.input + "' '" + out + "'", &printed), 0) << printed;
    EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
    const std::vector<float> ours = ffmpeg_samples(out), theirs = ffmpeg_samples(c.input);
    const int64_t frames = static_cast<int64_t>(ours.size()) / 2;
    EXPECT_EQ(frames, c.frames ? c.frames : static_cast<int64_t>(theirs.size()) / 2);
    EXPECT_LT(largest_difference(ours, theirs), 1e-6f);
  }
}

TEST(ToolAudio, OneAccessUnitIsSaidSo) {
  const std::string dir = scratch_dir();
  const std::string adts = made(
      "short.aac", "ffmpeg -v error -y -f lavfi -i sine=d=0.01 -c:a aac '" + dir + "/short.aac'");
  std::vector<uint8_t> bytes = read_file(adts);
  ASSERT_GE(bytes.size(), 7u);
  bytes.resize((bytes[3] & 3u) << 11 | bytes[4] << 3 | bytes[5] >> 5);  // the first frame
  write_file(dir + "/one_unit.aac", bytes);
  std::string printed;
  ASSERT_EQ(quorix("aac-decode '" + dir + "/one_unit.aac' '" + dir + "/one_unit.wav'", &printed), 0)
      << printed;
  EXPECT_NE(printed.find("input: ADTS, 1 access unit,"), std::string::npos) << printed;
}

struct RefusalCase {
  std::string arguments;  // OUT is the scratch folder's refused.wav
  int exit_code;
  const char *message;
};

// A requested operation that cannot be done: a non-zero exit naming why,
// nothing written, the input as it was.
TEST(ToolAudio, FailedRequestsExitNonZeroAndWriteNothing) {
  const std::string dir = scratch_dir();
  const std::string input = dir + "/refused_input.ogg";
  std::filesystem::copy_file(fixture("tone_44k_stereo.ogg"), input,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string wav = tones_wav(2);
  const std::vector<uint8_t> before = read_file(input), wav_before = read_file(wav);
  const std::string out = " '" + dir + "/refused.wav'";
  const RefusalCase cases[] = {
      {"decode-audio --stream --seek 11112 '" + input + "'" + out, 1,
       "cannot seek to frame 11112 (the stream has 11111 frames)"},
      {"decode-audio --stream --seek -1 '" + input + "'" + out, 2,
       "--seek wants a frame of 0 or more"},
      {"decode-audio --stream --seek=-100 '" + input + "'" + out, 2,
       "--seek wants a frame of 0 or more"},
      {"opus-roundtrip --bitrate 500 '" + wav + "'" + out, 2,
       "500 b/s is outside what Opus codes usefully (6 kb/s to 510 kb/s)"},
      {"opus-roundtrip --bitrate 600k '" + wav + "'" + out, 2, "outside what Opus codes"},
      {"decode-audio '" + input + "' '" + dir + "/refused.mp3'", 2,
       "decode-audio writes WAV (.wav)"},
  };
  for (const RefusalCase &c : cases) {
    std::string printed;
    EXPECT_EQ(quorix(c.arguments, &printed), c.exit_code) << c.arguments;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.arguments << "\n" << printed;
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused.wav")) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused.mp3")) << c.arguments;
  }
  EXPECT_TRUE(read_file(input) == before);
  EXPECT_TRUE(read_file(wav) == wav_before);
  // The lowest and highest rates Opus codes are taken.
  for (const char *rate : {"6k", "510000"})
    EXPECT_EQ(quorix(std::string("opus-roundtrip --bitrate ") + rate + " '" + wav + "'" + out), 0)
        << rate;
}

struct CutCase {
  const char *fixture;
  size_t keep;  // bytes
  const char *source;
  int64_t declared;
};

// A file cut short decodes to what it holds and says how much is missing.
TEST(ToolAudio, CutFilesSayHowMuchIsMissing) {
  const CutCase cases[] = {
      {"square_8k_stereo.flac", 2000, "the STREAMINFO block gives 2500 frames", 2500},
      // Without its last page.
      {"square_8k_stereo.oga", 5914, "the STREAMINFO block gives 2500 frames", 2500},
      {"tone_44k_stereo_cbr.mp3", 2500, "the LAME tag gives 11111 frames", 11111},
      {"sweep_22k_mono_vbr.mp3", 2000, "the LAME tag gives 7777 frames", 7777},
  };
  for (const CutCase &c : cases) {
    SCOPED_TRACE(c.fixture);
    std::vector<uint8_t> bytes = read_file(fixture(c.fixture));
    bytes.resize(c.keep);
    const std::string cut = scratch_dir() + "/cut_" + c.fixture;
    write_file(cut, bytes);
    std::string printed;
    ASSERT_EQ(quorix("decode-audio '" + cut + "' '" + cut + ".wav'", &printed), 0) << printed;
    const int64_t decoded = static_cast<int64_t>(number_after(printed, "frames: "));
    ASSERT_GT(decoded, 0) << printed;
    EXPECT_LT(decoded, c.declared);
    EXPECT_NE(printed.find(std::string(c.source)), std::string::npos) << printed;
    EXPECT_EQ(static_cast<int64_t>(number_after(printed, "; ")), c.declared - decoded) << printed;
    // The whole file says nothing of the kind.
    std::string whole;
    ASSERT_EQ(quorix("decode-audio '" + fixture(c.fixture) + "' '" + cut + ".whole.wav'", &whole),
              0);
    EXPECT_EQ(whole.find("cut short"), std::string::npos) << whole;
  }
}

// On a terminal, progress counts seconds of audio.
TEST(ToolAudio, ProgressCountsSecondsOfAudio) {
  const std::string dir = scratch_dir();
  const std::string wav4 =
      made("four_seconds.wav", "sox -D -r 48000 -n -c 2 -b 16 -e signed '" + dir +
                                   "/four_seconds.wav' synth 4 sine 440");
  std::string printed;
  ASSERT_EQ(run_command("script -qec \"" + std::string(QUORIX_TOOL) + " aac-encode '" + wav4 +
                            "' '" + dir + "/progress.aac'\" /dev/null",
                        &printed),
            0);
  EXPECT_NE(printed.find("encoding 100% (4.0 s of 4.0 s)"), std::string::npos) << printed;
}

}  // namespace
}  // namespace quorix::test
