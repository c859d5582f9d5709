// `quorix decode-video` run as a process on files made by ffmpeg (raw Annex
// B and containers), its output judged against ffmpeg's decode of the same
// file; and what it says about damaged input and bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "quorix_codecs.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

// A file made by ffmpeg from its test picture, once per name.
std::string made_file(const std::string &name, const std::string &encoder_options) {
  const std::string path = scratch_dir() + "/" + name;
  if (!std::filesystem::exists(path)) {
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v "
                          "6 -pix_fmt yuv420p " +
                          encoder_options + " '" + path + "'"),
              0);
  }
  return path;
}

// ffmpeg's decode of `path` as `pix_fmt`, raw.
std::vector<uint8_t> ffmpeg_decode(const std::string &path, const std::string &pix_fmt,
                                   const std::string &extra = "") {
  const std::string raw = path + "." + pix_fmt;
  EXPECT_EQ(
      run_command("ffmpeg -v error -y -i '" + path + "' " + extra +
                  " -fps_mode passthrough -f rawvideo -pix_fmt " + pix_fmt + " '" + raw + "'"),
      0);
  return read_file(raw);
}

std::string run_tool(const std::string &arguments, int *status) {
  std::string output;
  *status = run_command(std::string(QUORIX_TOOL) + " " + arguments + " 2>&1", &output);
  return output;
}

struct DecodeCase {
  const char *name;
  const char *input;  // file name (its extension picks ffmpeg's muxer)
  const char *encoder;
  const char *output;  // OUT of decode-video, in the scratch directory
  const char *options;
  const char *said;  // part of the summary
};

class DecodeVideoCommand : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeVideoCommand, WritesWhatFfmpegDecodes) {
  const DecodeCase &c = GetParam();
  const std::string input = made_file(c.input, c.encoder);
  const std::string output = scratch_dir() + "/" + c.output;
  const std::string out(c.output);
  if (out.find('.') == std::string::npos) std::filesystem::create_directory(output);
  int status = 0;
  const std::string said =
      run_tool("decode-video '" + input + "' '" + output + "' " + c.options, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  EXPECT_NE(said.find("size: display 320x240 at crop 0,0 in 320x240 textures"), std::string::npos)
      << said;
  if (out.ends_with(".y4m")) {
    // ffmpeg reads our Y4M back to the very pictures it decodes itself.
    EXPECT_TRUE(ffmpeg_decode(output, "yuv420p") == ffmpeg_decode(input, "yuv420p"));
  } else if (out.ends_with(".nv12")) {
    EXPECT_TRUE(read_file(output) == ffmpeg_decode(input, "nv12"));
  } else {
    // One PNG a picture, of the display size.
    std::string size;
    run_command("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + output +
                    "/frame_0005.png'",
                &size);
    EXPECT_EQ(size, "320,240\n");
    EXPECT_FALSE(std::filesystem::exists(output + "/frame_0006.png"));
    // The last picture through the library's converter: BT.601 limited range
    // for a standard-definition stream that names no colour space.
    const std::vector<uint8_t> nv12 = ffmpeg_decode(input, "nv12");
    const uint8_t *last = nv12.data() + 5 * 320 * 360;
    std::vector<uint8_t> rgba(320 * 240 * 4);
    quorix_nv12_to_rgba(last, last + 320 * 240, 0, 0, 320, 240, rgba.data(), 0, 0);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    EXPECT_TRUE(ffmpeg_decode(output + "/frame_0005.png", "rgb24") == rgb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeVideoCommand,
    ::testing::Values(
        DecodeCase{"RawH264ToY4m", "bframes.h264", "-c:v libx264 -bf 2", "raw.y4m", "",
                   "(libavcodec, device-bound async) (hardware)"},
        DecodeCase{"MkvHevcToNv12Software", "clip.mkv", "-c:v libx265 -x265-params log-level=none",
                   "mkv.nv12", "--software", "(libavcodec, software) (software)"},
        DecodeCase{"Mp4ToPngs", "clip.mp4", "-c:v libx264", "pngs", "", "frames: 6 -> PNG"},
        DecodeCase{"TsToY4m", "clip.ts", "-c:v libx264", "ts.y4m", "--codec h264",
                   "input: MPEG-TS H.264, 6 access units"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeVideoCommand, StopsAfterFramesAndRefusesAWrongCodec) {
  const std::string input = made_file("bframes.h264", "-c:v libx264 -bf 2");
  const std::string output = scratch_dir() + "/two.y4m";
  int status = 0;
  const std::string said =
      run_tool("decode-video '" + input + "' '" + output + "' --frames 2", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("frames: 2 -> Y4M"), std::string::npos) << said;
  std::vector<uint8_t> all = ffmpeg_decode(input, "yuv420p");
  all.resize(320 * 240 * 3);
  EXPECT_TRUE(ffmpeg_decode(output, "yuv420p") == all);
  // A container of H.264 decoded as HEVC is refused before anything is written.
  const std::string mp4 = made_file("clip.mp4", "-c:v libx264");
  EXPECT_NE(run_tool("decode-video '" + mp4 + "' '" + output + "' --codec hevc", &status)
                .find("--codec: "),
            std::string::npos);
  EXPECT_EQ(status, 1);
}

// Damaged input: what can be decoded is, and what could not is said.
TEST(DecodeVideoCommand, SaysWhatItCouldNotDecode) {
  const std::vector<uint8_t> stream = read_file(made_file("bframes.h264", "-c:v libx264 -bf 2"));
  // Without the key frame's picture data, nothing after it has a reference.
  const uint8_t idr[] = {0, 0, 1, 0x65};
  const auto at = std::search(stream.begin(), stream.end(), idr, idr + 4);
  ASSERT_NE(at, stream.end());
  std::vector<uint8_t> damaged(stream.begin(), at);
  const std::string path = scratch_dir() + "/no_key_picture.h264";
  write_file(path, damaged);
  int status = 0;
  std::string said =
      run_tool("decode-video '" + path + "' '" + scratch_dir() + "/none.y4m'", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("no picture could be decoded"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(scratch_dir() + "/none.y4m"));
}

TEST(DecodeVideoCommand, BadArgumentsAreUsageErrors) {
  const std::string input = made_file("bframes.h264", "-c:v libx264 -bf 2");
  for (const std::string &arguments :
       {"decode-video '" + input + "'", "decode-video '" + input + "' out.mp4",
        "decode-video '" + input + "' out.y4m --codec vp9",
        "decode-video '" + input + "' out.y4m --frames 0",
        "decode-video '" + input + "' 'frames.png'"}) {
    int status = 0;
    const std::string said = run_tool(arguments, &status);
    EXPECT_EQ(status, 2) << arguments << ": " << said;
  }
}

}  // namespace
}  // namespace quorix::test
