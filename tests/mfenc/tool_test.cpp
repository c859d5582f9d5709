// `quorix encode-video` and `quorix probe` on media made by ffmpeg, judged by
// ffprobe.
#include <gtest/gtest.h>

#include <string>

#include "support/ffmpeg_judge.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

std::string tool() {
  return QUORIX_TOOL;
}

struct ToolCase {
  const char *input;  // ffmpeg output options and file name
  const char *options;
  const char *output;
  const char *coded_size;
};

class EncodeVideoCommand : public ::testing::TestWithParam<ToolCase> {};

TEST_P(EncodeVideoCommand, WritesAStreamFfprobeReads) {
  const ToolCase &c = GetParam();
  const std::string dir = scratch_dir();
  const std::string input = dir + "/" + c.input;
  const std::string output = dir + "/" + c.output;
  const std::string format = std::string(c.input).find(".y4m") != std::string::npos
                                 ? "-pix_fmt yuv420p"
                                 : "-pix_fmt nv12 -f rawvideo";
  ASSERT_EQ(
      run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(c.coded_size) +
                  ":rate=25 -frames:v 12 " + format + " '" + input + "'"),
      0);
  std::string summary;
  ASSERT_EQ(
      run_command(tool() + " encode-video '" + input + "' '" + output + "' " + c.options + " 2>&1",
                  &summary),
      0)
      << summary;
  EXPECT_NE(summary.find("packets: 12"), std::string::npos) << summary;
  EXPECT_NE(summary.find("key frames: "), std::string::npos) << summary;
  const bool software = std::string(c.options).find("--software") != std::string::npos;
  EXPECT_NE(summary.find(software ? "(software, no device)" : "(hardware, Direct3D 11 device)"),
            std::string::npos)
      << summary;
  const VideoProbe probe = probe_video(output);
  EXPECT_EQ(probe.frames, 12);
  EXPECT_EQ(std::to_string(probe.width) + "x" + std::to_string(probe.height), c.coded_size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeVideoCommand,
    ::testing::Values(ToolCase{"a.y4m", "--bitrate 2M", "a.h264", "320x240"},
                      ToolCase{"b.y4m", "--codec hevc --bitrate 1500k", "b.bin", "320x240"},
                      ToolCase{"c.yuv", "--size 320x240 --fps 25", "c.h264", "320x240"},
                      ToolCase{"d.y4m", "", "d.hevc", "176x144"},
                      ToolCase{"e.y4m", "--software", "e.h264", "320x240"},
                      ToolCase{"f.yuv", "--size 320x240 --codec hevc --software", "f.bin",
                               "320x240"}));

TEST(EncodeVideoCommand, RefusesBadArguments) {
  const std::string dir = scratch_dir();
  EXPECT_EQ(run_command(tool() + " encode-video 2>/dev/null"), 2);
  EXPECT_EQ(run_command(tool() + " encode-video a b --codec vp9 2>/dev/null"), 2);
  EXPECT_EQ(run_command(tool() + " encode-video a b --size 12 2>/dev/null"), 2);
  const std::string deep = dir + "/ten_bit.y4m";
  ASSERT_EQ(
      run_command(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64 -frames:v 2 -strict -1 -pix_fmt "
          "yuv420p10le '" +
          deep + "'"),
      0);
  EXPECT_EQ(run_command(tool() + " encode-video '" + deep + "' '" + dir + "/x.h264' 2>/dev/null"),
            1);
  EXPECT_EQ(run_command(tool() + " encode-video '" + dir + "/missing.yuv' '" + dir +
                        "/x.h264' --size 16x16 2>/dev/null"),
            1);
}

TEST(ProbeCommand, ReportsBothCodecs) {
  std::string out;
  ASSERT_EQ(run_command(tool() + " probe", &out), 0) << out;
  EXPECT_NE(out.find("H.264 encoder\n  has_mft: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("HEVC encoder\n  has_mft: 1"), std::string::npos) << out;
  EXPECT_NE(out.find("hardware, Direct3D 11 device"), std::string::npos) << out;
  out.clear();
  ASSERT_EQ(run_command("QUORIX_EMU_NO_HARDWARE_ENCODERS=1 " + tool() + " probe", &out), 0) << out;
  EXPECT_NE(out.find("hardware encoders: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("software, no device"), std::string::npos) << out;
  EXPECT_EQ(out.find("hardware, Direct3D 11 device"), std::string::npos) << out;
}

}  // namespace
}  // namespace quorix::test
