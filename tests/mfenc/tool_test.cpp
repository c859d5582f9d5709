// `quorix encode-video` and `quorix probe` on media made by ffmpeg, judged by
// ffprobe.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
  const char *picture;     // size of the source
  const char *coded_size;  // odd sides coded one larger
};

class EncodeVideoCommand : public ::testing::TestWithParam<ToolCase> {};

TEST_P(EncodeVideoCommand, WritesAStreamFfprobeReads) {
  const ToolCase &c = GetParam();
  const std::string dir = scratch_dir();
  const std::string input = dir + "/" + c.input;
  const std::string output = dir + "/" + c.output;
  const std::string name = c.input;
  // Raw frames are NV12 (.nv12, or .yuv with --layout nv12).
  const std::string format = name.find(".y4m") != std::string::npos   ? "-pix_fmt yuv420p"
                             : name.find(".png") != std::string::npos ? "-pix_fmt rgb24"
                                                                      : "-pix_fmt nv12 -f rawvideo";
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 12 "
                        "-vf scale=" +
                        std::string(c.picture) + " " + format + " '" + input + "'"),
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
  const std::string options = c.options;
  const size_t route = options.find("--input ");
  if (route != std::string::npos) {
    const std::string chosen = options.substr(route + 8, options.find(' ', route + 8) - route - 8);
    // The memory route reports no texture line.
    EXPECT_EQ(summary.find("input: " + chosen) != std::string::npos, chosen != "memory") << summary;
  }
  const VideoProbe probe = probe_video(output);
  EXPECT_EQ(probe.frames, 12);
  EXPECT_EQ(std::to_string(probe.width) + "x" + std::to_string(probe.height), c.coded_size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeVideoCommand,
    ::testing::Values(
        ToolCase{"a.y4m", "--bitrate 2M", "a.h264", "320x240", "320x240"},
        ToolCase{"b.y4m", "--codec hevc --bitrate 1500k", "b.bin", "320x240", "320x240"},
        ToolCase{"c.yuv", "--size 320x240 --fps 25 --layout nv12", "c.h264", "320x240", "320x240"},
        ToolCase{"d.y4m", "", "d.hevc", "176x144", "176x144"},
        ToolCase{"e.y4m", "--software", "e.h264", "320x240", "320x240"},
        ToolCase{"f.nv12", "--size 320x240 --codec hevc --software", "f.bin", "320x240", "320x240"},
        // Raw NV12 rows are packed: an odd width has odd luma rows.
        ToolCase{"g.yuv", "--size 33x17 --software --layout nv12", "g.h264", "33x17", "34x18"},
        // The texture routes, from each kind of input.
        ToolCase{"h.y4m", "--input texture", "h.h264", "321x241", "322x242"},
        ToolCase{"i_%03d.png", "--input texture --codec hevc", "i.hevc", "320x240", "320x240"},
        ToolCase{"j.nv12", "--size 176x144 --input shared-nv12", "j.h264", "176x144", "176x144"},
        ToolCase{"k_%02d.png", "--input shared-nv12", "k.h264", "33x17", "34x18"},
        ToolCase{"l_%d.png", "--input memory --fps 25", "l.h264", "320x240", "320x240"}));

TEST(EncodeVideoCommand, RefusesBadArguments) {
  const std::string dir = scratch_dir();
  EXPECT_EQ(run_command(tool() + " encode-video 2>/dev/null"), 2);
  EXPECT_EQ(run_command(tool() + " encode-video a b --codec vp9 2>/dev/null"), 2);
  EXPECT_EQ(run_command(tool() + " encode-video a b --size 12 2>/dev/null"), 2);
  EXPECT_EQ(run_command(tool() + " encode-video a b --input gpu 2>/dev/null"), 2);
  // No device with the software encoder: the texture routes refuse.
  const std::string small = dir + "/small.y4m";
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64 -frames:v 2 -pix_fmt "
                        "yuv420p '" +
                        small + "'"),
            0);
  std::string printed;
  EXPECT_EQ(run_command(tool() + " encode-video '" + small + "' '" + dir +
                            "/x.h264' --software --input texture 2>&1",
                        &printed),
            1);
  EXPECT_NE(printed.find("--input texture: the encoder has no Direct3D 11 device"),
            std::string::npos)
      << printed;
  EXPECT_EQ(run_command(tool() + " encode-video '" + dir + "/none_%04d.png' '" + dir +
                        "/x.h264' 2>/dev/null"),
            1);
  const std::string deep = dir + "/ten_bit.y4m";
  ASSERT_EQ(
      run_command(
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64 -frames:v 2 -strict -1 -pix_fmt "
          "yuv420p10le '" +
          deep + "'"),
      0);
  // 10-bit samples are rounded to the 8 bits the encoder takes, and the
  // summary says so.
  std::string converted;
  EXPECT_EQ(
      run_command(tool() + " encode-video '" + deep + "' '" + dir + "/x.h264' 2>&1", &converted),
      0);
  EXPECT_NE(converted.find("converted to 8-bit 4:2:0 for the encoder"), std::string::npos)
      << converted;
  EXPECT_EQ(run_command(tool() + " encode-video '" + dir + "/missing.yuv' '" + dir +
                        "/x.h264' --size 16x16 2>/dev/null"),
            1);
}

// Inputs that hold no usable frame, lie about their size or break off, and
// arguments that are not what they claim: a clear message, the right exit
// code, and no output file left behind.
TEST(EncodeVideoCommand, RefusesBadInputAndLeavesNoOutput) {
  const std::string dir = scratch_dir();
  const auto make = [&](const std::string &name, const std::string &bytes) {
    write_file(dir + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return "'" + dir + "/" + name + "'";
  };
  const std::string frame_3x3(9 + 2 * 2 * 2, '\x80');
  const std::string raw_2x2_frames(6 * 4400, '\x80');
  struct Case {
    std::string arguments;
    int exit_code;
    const char *message;
  } const cases[] = {
      {make("empty.yuv", "") + " --size 16x16", 1, "too short for one 16x16 frame"},
      {"'" + dir + "' --size 16x16", 1, "Is a directory"},
      {make("lying.y4m", "YUV4MPEG2 W15000 H15000 C420jpeg\nFRAME\nabc"), 1,
       "too short for one 15000x15000 frame (337500006 bytes needed, 9 there)"},
      // Frames of 4x4 behind a header that says 3x3.
      {make("mismatch.y4m", "YUV4MPEG2 W3 H3 C420jpeg\nFRAME\n" + std::string(24, '\x80') +
                                "FRAME\n" + std::string(24, '\x80')),
       1, "Y4M frame marker missing"},
      {make("a.yuv", frame_3x3) + " --size 16x16junk", 2, "--size wants WxH"},
      {make("b.yuv", frame_3x3) + " --size 99999999999x1", 2, "--size wants WxH"},
      {make("c.yuv", frame_3x3) + " --size 3x3 --fps 30junk", 2, "--fps wants N or N/D"},
      // Past frame 4294 the start time in microseconds outgrows 64 bits.
      {make("slow.yuv", raw_2x2_frames) + " --size 2x2 --fps 1/2147483647 --software", 0,
       "frames sent: 4400"},
  };
  for (const Case &c : cases) {
    const std::string output = dir + "/out.h264";
    std::remove(output.c_str());
    std::string printed;
    EXPECT_EQ(
        run_command(tool() + " encode-video " + c.arguments + " '" + output + "' 2>&1", &printed),
        c.exit_code)
        << c.arguments << "\n"
        << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.arguments << "\n" << printed;
    EXPECT_EQ(std::filesystem::exists(output), c.exit_code == 0) << c.arguments;
  }
  // The output named as the input: refused before the input is emptied.
  const std::string same = make("same.yuv", frame_3x3);
  EXPECT_EQ(run_command(tool() + " encode-video " + same + " " + same + " --size 3x3 2>/dev/null"),
            2);
  EXPECT_EQ(read_file(dir + "/same.yuv").size(), frame_3x3.size());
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

TEST(ProbeCommand, TextureChecksEveryRouteAgainstTheLibrarysOwnConverter) {
  std::string out;
  ASSERT_EQ(run_command(tool() + " probe --texture", &out), 0) << out;
  for (const char *route :
       {"B8G8R8A8, legacy shared handle", "B8G8R8A8, keyed mutex + NT handle",
        "R8G8B8A8, legacy shared handle", "R8G8B8A8, keyed mutex + NT handle"}) {
    for (const char *size : {"320x240 ", "321x241 "})
      EXPECT_NE(out.find(std::string(size) + route), std::string::npos) << route << "\n" << out;
  }
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  EXPECT_NE(out.find("texture input: pass"), std::string::npos) << out;
  // Without a device there is no texture input: a clear failure.
  out.clear();
  EXPECT_EQ(run_command("QUORIX_EMU_NO_HARDWARE_ENCODERS=1 " + tool() + " probe --texture", &out),
            1);
  EXPECT_NE(out.find("no Direct3D 11 device"), std::string::npos) << out;
  EXPECT_NE(out.find("texture input: FAIL"), std::string::npos) << out;
}

}  // namespace
}  // namespace quorix::test
