// quorix decode-audio and opus-roundtrip on committed fixtures; their WAV
// output is read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace
}  // namespace quorix::test
