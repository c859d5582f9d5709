// The quorix yuv2png and png2yuv commands on pictures ffmpeg makes, with
// ffmpeg judging what they write; and their messages on bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/ffmpeg_judge.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

constexpr int kWidth = 33, kHeight = 17;

std::string shell_quoted(const std::string &path) {
  return "'" + path + "'";
}

std::string ffmpeg() {
  return "ffmpeg -hide_banner -loglevel error -nostdin -y ";
}

// Packed RGB24 bytes of a picture as ffmpeg decodes it (through `filters`).
std::vector<uint8_t> rgb_of(const std::string &input_options, const std::string &path,
                            const std::string &filters = "") {
  std::string out;
  EXPECT_EQ(0, run_command(ffmpeg() + input_options + " -i " + shell_quoted(path) +
                               (filters.empty() ? "" : " -vf " + filters) +
                               " -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                           &out))
      << path;
  return {out.begin(), out.end()};
}

class PixelTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = scratch_dir();
    source_ = dir_ + "/source.png";
    ASSERT_EQ(0, run_command(ffmpeg() +
                             "-f lavfi -i "
                             "gradients=size=34x18:n=3:c0=0x2050c0:c1=0xe0b040:c2=0x40c060:"
                             "x0=0:y0=0:x1=33:y1=17 -frames:v 1 "
                             "-vf scale=33:17 -pix_fmt rgb24 " +
                             shell_quoted(source_)));
    source_rgb_ = rgb_of("", source_);
    ASSERT_EQ(source_rgb_.size(), size_t{3} * kWidth * kHeight);
  }

  // Runs quorix; returns its exit status, its standard error in *messages.
  static int quorix(const std::string &arguments, std::string *messages = nullptr) {
    const std::string log = dir_ + "/stderr.txt";
    const int status = run_command(std::string(QUORIX_TOOL) + " " + arguments + " >/dev/null 2>" +
                                   shell_quoted(log));
    if (messages) {
      std::ifstream in(log);
      messages->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return status;
  }

  static inline std::string dir_, source_;
  static inline std::vector<uint8_t> source_rgb_;
};

TEST_F(PixelTool, Png2YuvWritesY4mThatFfmpegReads) {
  const std::string y4m = dir_ + "/ours.y4m";
  ASSERT_EQ(0, quorix("png2yuv " + shell_quoted(source_) + " " + shell_quoted(y4m)));
  std::string probe;
  ASSERT_EQ(0,
            run_command("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " +
                            shell_quoted(y4m),
                        &probe));
  EXPECT_EQ(probe, "33,17,yuv420p\n");
  EXPECT_GT(psnr(rgb_of("", y4m), source_rgb_), 35.0);

  const std::string raw = dir_ + "/ours.yuv";
  ASSERT_EQ(0,
            quorix("png2yuv " + shell_quoted(source_) + " " + shell_quoted(raw) + " --matrix 709"));
  EXPECT_GT(
      psnr(rgb_of("-f rawvideo -pix_fmt yuv420p -colorspace bt709 -s 33x17", raw), source_rgb_),
      35.0);
}

// ffmpeg converts the source to each layout (BT.601 limited range, its
// default); yuv2png must bring it back close to the source. ffmpeg's chroma
// filter differs from a 2x2 box, so subsampled layouts land near 30 dB; a
// misread layout lands far below.
TEST_F(PixelTool, Yuv2PngReadsEveryLayoutFfmpegWrites) {
  struct Case {
    const char *layout, *ffmpeg_format;
  } const cases[] = {{"i420", "yuv420p"},        {"i422", "yuv422p"},
                     {"i444", "yuv444p"},        {"nv12", "nv12"},
                     {"p010", "p010le"},         {"i420p10", "yuv420p10le"},
                     {"i422p10", "yuv422p10le"}, {"i444p10", "yuv444p10le"}};
  for (const Case &c : cases) {
    const std::string raw = dir_ + "/" + c.layout + ".yuv", png = raw + ".png";
    ASSERT_EQ(0, run_command(ffmpeg() + "-i " + shell_quoted(source_) + " -f rawvideo -pix_fmt " +
                             c.ffmpeg_format + " " + shell_quoted(raw)));
    ASSERT_EQ(0, quorix("yuv2png " + shell_quoted(raw) + " " + shell_quoted(png) +
                        " --size 33x17 --layout " + c.layout))
        << c.layout;
    EXPECT_GT(psnr(rgb_of("", png), source_rgb_), 28.0) << c.layout;
  }
  const std::string y4m = dir_ + "/ten_bit.y4m", png = y4m + ".png";
  ASSERT_EQ(0, run_command(ffmpeg() + "-i " + shell_quoted(source_) +
                           " -pix_fmt yuv444p10le -strict -1 " + shell_quoted(y4m)));
  ASSERT_EQ(0, quorix("yuv2png " + shell_quoted(y4m) + " " + shell_quoted(png)));
  EXPECT_GT(psnr(rgb_of("", png), source_rgb_), 35.0);
}

uint32_t crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes, size_t count) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(count));
}

TEST_F(PixelTool, BadPicturesGetClearMessages) {
  const std::vector<uint8_t> png = read_file(source_);
  ASSERT_GT(png.size(), 64u);
  const std::string truncated = dir_ + "/truncated.png", text = dir_ + "/text.png",
                    huge = dir_ + "/huge.png";
  write_bytes(truncated, png, 60);
  std::ofstream(text) << "not a picture\n";
  // Same PNG, IHDR claiming 100000 x 100000 (CRC recomputed).
  std::vector<uint8_t> big = png;
  for (int i = 0; i < 2; ++i) {
    big[16 + 4 * i] = 0x00, big[17 + 4 * i] = 0x01, big[18 + 4 * i] = 0x86, big[19 + 4 * i] = 0xA0;
  }
  const uint32_t crc = crc32(&big[12], 17);
  for (int i = 0; i < 4; ++i) big[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  write_bytes(huge, big, big.size());

  struct Case {
    std::string path, message;
  } const cases[] = {{truncated, "malformed PNG"},
                     {text, "is not a PNG file"},
                     {huge, "is too large (100000x100000"},
                     {dir_ + "/missing.png", "cannot read"}};
  for (const Case &c : cases) {
    std::string messages;
    EXPECT_EQ(1, quorix("png2yuv " + shell_quoted(c.path) + " " + shell_quoted(dir_ + "/out.yuv"),
                        &messages));
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

// Every kind of PNG is expanded to 8-bit RGB by libpng: the round trip
// through I420 comes back as close to what ffmpeg reads from the file as
// ffmpeg's own round trip through yuv420p (BT.601 limited range, the tool's
// default at this size) does.
TEST_F(PixelTool, Png2YuvTakesEveryKindOfPng) {
  struct Case {
    const char *pix_fmt, *kind;
  } const cases[] = {{"gray", "8-bit grey"},      {"ya8", "8-bit grey + alpha"},
                     {"pal8", "8-bit palette"},   {"rgb48be", "16-bit RGB"},
                     {"rgba64be", "16-bit RGBA"}, {"monob", "1-bit grey"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pix_fmt);
    const std::string png = dir_ + "/kind_" + c.pix_fmt + ".png", y4m = png + ".y4m",
                      back = y4m + ".png";
    ASSERT_EQ(0, run_command(ffmpeg() + "-i " + shell_quoted(source_) + " -pix_fmt " + c.pix_fmt +
                             " " + shell_quoted(png)));
    std::string said;
    ASSERT_EQ(0, run_command(std::string(QUORIX_TOOL) + " png2yuv " + shell_quoted(png) + " " +
                                 shell_quoted(y4m) + " 2>&1",
                             &said));
    EXPECT_NE(said.find(std::string("from ") + c.kind + " PNG"), std::string::npos) << said;
    ASSERT_EQ(0, quorix("yuv2png " + shell_quoted(y4m) + " " + shell_quoted(back)));
    const std::vector<uint8_t> original = rgb_of("", png);
    const std::vector<uint8_t> theirs =
        rgb_of("", png,
               "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p,"
               "scale=in_color_matrix=bt601:in_range=tv");
    EXPECT_GT(psnr(rgb_of("", back), original), psnr(theirs, original) - 1.0);
  }
}

TEST_F(PixelTool, Yuv2PngRejectsShortOrUnsizedInput) {
  const std::string raw = dir_ + "/short.yuv";
  std::ofstream(raw, std::ios::binary) << std::string(100, '\x80');
  std::string messages;
  EXPECT_EQ(
      1, quorix("yuv2png " + shell_quoted(raw) + " " + shell_quoted(raw + ".png") + " --size 33x17",
                &messages));
  EXPECT_NE(messages.find("is too short for a 33x17 i420 frame (867 bytes needed, 100 there)"),
            std::string::npos)
      << messages;
  EXPECT_EQ(2,
            quorix("yuv2png " + shell_quoted(raw) + " " + shell_quoted(raw + ".png"), &messages));
  EXPECT_NE(messages.find("--size"), std::string::npos) << messages;
  EXPECT_EQ(
      2, quorix("yuv2png " + shell_quoted(raw) + " x.png --size 33x17 --layout yuyv", &messages));
  EXPECT_EQ(2,
            quorix("yuv2png " + shell_quoted(raw) + " x.png --size 33x17 --matrix 240", &messages));
  const std::string y4m = dir_ + "/broken.y4m";
  std::ofstream(y4m, std::ios::binary) << "YUV4MPEG2 W33 H17 C411\nFRAME\n";
  EXPECT_EQ(1, quorix("yuv2png " + shell_quoted(y4m) + " x.png", &messages));
  EXPECT_NE(messages.find("C411 is not supported"), std::string::npos) << messages;
}

// Only the first frame is read: an endless input (or a long video) is not
// read whole into memory first.
TEST_F(PixelTool, Yuv2PngReadsOnlyTheFirstFrame) {
  const std::string png = dir_ + "/zero.png";
  std::string messages;
  ASSERT_EQ(0, quorix("yuv2png /dev/zero " + shell_quoted(png) + " --size 33x17 --layout i444",
                      &messages))
      << messages;
  EXPECT_EQ(rgb_of("", png).size(), size_t{3} * kWidth * kHeight);
}

}  // namespace
}  // namespace quorix::test
