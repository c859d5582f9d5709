// quorix encode-video and decode-video (and png2yuv beside them) as a user
// runs them, on small media ffmpeg makes once per run; ffmpeg and ffprobe
// judge what they write: frame content, frame rate, colour tags,
// durations. What the tool cannot do it refuses with the reason and a
// non-zero exit, leaving no output and every input as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "quorix_codecs.h"
#include "support/ffmpeg_judge.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

constexpr int kFrames = 6;

std::string quoted(const std::string &path) {
  return "'" + path + "'";
}

std::string in_scratch(const std::string &name) {
  return scratch_dir() + "/" + name;
}

// Runs quorix with `arguments`; its standard output and error in *said.
int quorix(const std::string &arguments, std::string *said = nullptr) {
  std::string output;
  const int status =
      run_command(std::string(QUORIX_TOOL) + " " + arguments + " 2>&1", said ? said : &output);
  return status;
}

// A file ffmpeg makes from its test picture (160x120, 25 frames/s, kFrames
// frames) with `options` before the output name; made once per run.
std::string made(const std::string &name, const std::string &options,
                 const std::string &source = "testsrc2=size=160x120:rate=25") {
  const std::string path = in_scratch(name);
  if (!std::filesystem::exists(path) &&
      !(name.find('%') != std::string::npos &&
        std::filesystem::exists(in_scratch(name.substr(0, name.find('%')) + "001.png")))) {
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i " + source + " -frames:v " +
                          std::to_string(kFrames) + " " + options + " " + quoted(path)),
              0)
        << name;
  }
  return path;
}

// "a,b,c" of the first video (or `stream`) stream's `entries`, as ffprobe
// reports them.
std::string probe(const std::string &path, const std::string &entries,
                  const std::string &stream = "v:0") {
  std::string out;
  run_command("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                  " -of csv=p=0 " + quoted(path),
              &out);
  out = out.substr(0, out.find('\n'));  // MPEG-TS lists its streams again under the program
  while (!out.empty() && out.back() == ',') out.pop_back();
  return out;
}

// Every picture ffmpeg decodes from `path`, as packed RGB24 back to back,
// through `filters` when given.
std::vector<uint8_t> rgb_frames(const std::string &input_options, const std::string &path,
                                const std::string &filters = "") {
  std::string out;
  EXPECT_EQ(run_command("ffmpeg -v error -nostdin " + input_options + " -i " + quoted(path) +
                            (filters.empty() ? "" : " -vf " + filters) +
                            " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
                        &out),
            0)
      << path;
  return {out.begin(), out.end()};
}

struct EncodeCase {
  const char *name;
  const char *input;    // made by ffmpeg with `make`
  const char *make;     // ffmpeg's output options
  const char *options;  // encode-video's, beside IN and OUT
  const char *output;
  const char *probed;         // codec_name,width,height,color_range,color_space,r_frame_rate
  const char *said;           // part of the summary
  const char *read_source;    // ffmpeg's input options to read IN
  const char *source_filter;  // how ffmpeg reads IN's colours
  double min_psnr = 30;       // lower where 4:2:0 loses what sharp chroma edges held
};

class EncodeVideo : public ::testing::TestWithParam<EncodeCase> {};

// The stream shows the input's pictures (judged in RGB, each side decoded
// by ffmpeg with the colour it says), at its frame rate, with the colour
// tags and the size the summary names.
TEST_P(EncodeVideo, WritesTheInputsPicturesWithTheirColour) {
  const EncodeCase &c = GetParam();
  const std::string input = made(c.input, c.make);
  const std::string output = in_scratch(c.output);
  std::string said;
  ASSERT_EQ(
      quorix("encode-video " + quoted(input) + " " + quoted(output) + " --bitrate 3M " + c.options,
             &said),
      0)
      << said;
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  EXPECT_EQ(probe(output, "codec_name,width,height,color_range,color_space,r_frame_rate"),
            c.probed);
  const std::vector<uint8_t> theirs = rgb_frames(c.read_source, input, c.source_filter);
  // An odd size is coded one larger: the picture is compared over its own area.
  const std::string size_crop =
      std::string(c.name).find("Odd") != std::string::npos ? "crop=161:121:0:0:exact=1" : "";
  const std::vector<uint8_t> ours = rgb_frames("", output, size_crop);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_GT(psnr(ours, theirs), c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodeVideo,
    ::testing::Values(
        // The name picks the codec and the container; the size is made even.
        EncodeCase{"OddY4mToHevcByName", "odd.y4m", "-vf scale=161:121 -pix_fmt yuv420p", "",
                   "odd.265", "hevc,162,122,tv,unknown,25/1",
                   "size: 161x121 coded as 162x122: 4:2:0 streams have even sizes", "", ""},
        EncodeCase{"Y4m422TenBitToMatroska", "y422p10.y4m", "-strict -1 -pix_fmt yuv422p10le", "",
                   "y422p10.mkv", "h264,160,120,tv,unknown,25/1",
                   "converted to 8-bit 4:2:0 for the encoder", "", ""},
        EncodeCase{"Y4m444ToMp4Bt709", "y444.y4m", "-pix_fmt yuv444p", "--matrix 709", "y444.mp4",
                   "h264,160,120,tv,bt709,25/1", "matrix BT.709 (--matrix)", "",
                   "scale=in_color_matrix=bt709", 27},
        EncodeCase{"Y4mMonoToTs", "grey.y4m", "-pix_fmt gray", "--codec hevc", "grey.ts",
                   "hevc,160,120,pc,unknown,25/1", "input: Y4M, 8-bit 4:0:0 (mono)", "", ""},
        EncodeCase{"FullRangeY4mToAnnexB", "full.y4m", "-pix_fmt yuvj420p", "", "full.h264",
                   "h264,160,120,pc,unknown,25/1", "full range (from the Y4M header)", "", ""},
        EncodeCase{"RawI422WithLayout", "i422.yuv", "-f rawvideo -pix_fmt yuv422p",
                   "--size 160x120 --fps 25 --layout i422", "i422.mp4",
                   "h264,160,120,unknown,unknown,25/1", "input: raw, 8-bit 4:2:2 (i422)",
                   "-f rawvideo -pix_fmt yuv422p -s 160x120", ""},
        EncodeCase{"RawYuvIsI420", "i420.yuv", "-f rawvideo -pix_fmt yuv420p",
                   "--size 160x120 --fps 25", "i420.mkv", "h264,160,120,unknown,unknown,25/1",
                   "input: raw, 8-bit 4:2:0 (i420)", "-f rawvideo -pix_fmt yuv420p -s 160x120", ""},
        EncodeCase{"PngToMp4TheDefault", "rgb_%03d.png", "-pix_fmt rgb24", "--fps 25", "rgb.mp4",
                   "h264,160,120,tv,smpte170m,25/1",
                   "PNG (sRGB) converted to BT.601 limited range (the tool's default", "", ""},
        EncodeCase{"SixteenBitPngWithAlpha", "deep_%03d.png", "-pix_fmt rgba64be",
                   "--fps 25 --matrix 709 --full-range --codec hevc", "deep.mp4",
                   "hevc,160,120,pc,bt709,25/1", "transparency is not encoded", "", ""},
        EncodeCase{"PalettePng", "pal_%03d.png", "-pix_fmt pal8", "--fps 25 --codec hevc",
                   "pal.mkv", "hevc,160,120,tv,smpte170m,25/1", "8-bit palette", "", "", 27}),
    [](const auto &info) { return std::string(info.param.name); });

// One file of both streams: ffprobe finds the video at its frame count and
// the audio at the WAV's length (the encoder's priming trimmed by the edit
// list).
TEST(EncodeVideoAudio, MuxesTheWavBesideTheVideo) {
  const std::string pictures = made("rgb_%03d.png", "-pix_fmt rgb24");
  const std::string wav = in_scratch("tone.wav");
  ASSERT_EQ(
      run_command("ffmpeg -v error -y -f lavfi -i sine=f=440:d=0.6 -ac 2 -ar 44100 " + quoted(wav)),
      0);
  for (const char *name : {"av.mp4", "av.mkv", "av.ts"}) {
    SCOPED_TRACE(name);
    const std::string output = in_scratch(name);
    std::string said;
    ASSERT_EQ(quorix("encode-video " + quoted(pictures) + " " + quoted(output) +
                         " --fps 25 --audio " + quoted(wav) + " --audio-bitrate 96k",
                     &said),
              0)
        << said;
    EXPECT_NE(said.find("audio: " + wav + ", 2 channels, 44100 Hz, 0.60 s -> AAC-LC at 96"),
              std::string::npos)
        << said;
    EXPECT_EQ(probe(output, "codec_name", "v:0") + "/" + probe(output, "codec_name", "a:0"),
              "h264/aac");
    if (std::string(name) == "av.mp4") {
      EXPECT_EQ(probe(output, "duration", "v:0"), "0.240000");  // 6 frames at 25/s
      EXPECT_EQ(probe(output, "duration", "a:0"), "0.600000");
      // ffmpeg trims the priming the edit list skips (it plays the last
      // unit whole: up to one unit more than the WAV).
      std::string samples;
      run_command("ffmpeg -v error -i " + quoted(output) + " -map 0:a -f f32le -ac 1 - | wc -c",
                  &samples);
      EXPECT_GE(std::stoll(samples) / 4, 26460);
      EXPECT_LT(std::stoll(samples) / 4, 26460 + 1024);
    }
  }
}

// A PNG sequence through encode-video and decode-video comes back about as
// close as ffmpeg's own RGB -> 4:2:0 -> RGB round trip (the same matrix,
// BT.601 limited range) brings the same pictures.
TEST(EncodeVideoRoundTrip, PngsComeBackAsCloseAsFfmpegsOwnRoundTrip) {
  const std::string pictures =
      made("trip_%03d.png", "-pix_fmt rgb24", "testsrc2=size=320x240:rate=25");
  const std::string stream = in_scratch("trip.mp4");
  const std::string back = in_scratch("trip_back");
  std::filesystem::create_directory(back);
  std::string said;
  ASSERT_EQ(
      quorix("encode-video " + quoted(pictures) + " " + quoted(stream) + " --bitrate 8M --fps 25",
             &said),
      0)
      << said;
  ASSERT_EQ(quorix("decode-video " + quoted(stream) + " " + quoted(back), &said), 0) << said;
  EXPECT_NE(said.find("colour: BT.601 limited range (from the stream)"), std::string::npos) << said;
  const std::vector<uint8_t> original = rgb_frames("-start_number 1", pictures);
  const std::vector<uint8_t> ours = rgb_frames("", back + "/frame_%04d.png");
  const std::vector<uint8_t> theirs =
      rgb_frames("-start_number 1", pictures,
                 "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p,"
                 "scale=in_color_matrix=bt601:in_range=tv");
  ASSERT_EQ(ours.size(), original.size());
  const double ours_db = psnr(ours, original), theirs_db = psnr(theirs, original);
  std::printf("RGB PSNR: encode-video + decode-video %.1f dB, ffmpeg's round trip %.1f dB\n",
              ours_db, theirs_db);
  EXPECT_GT(ours_db, theirs_db - 1.5);
}

struct Refusal {
  const char *name;
  const char *input;  // made by ffmpeg with `make`
  const char *make;
  const char *said;
};

class DecodeVideoRefuses : public ::testing::TestWithParam<Refusal> {};

// Read from the sequence parameter set before a decoder is made, with and
// without --software: what is not supported and why, exit 1, nothing
// written and the input as it was.
TEST_P(DecodeVideoRefuses, WhatThePlatformCannotDecode) {
  const Refusal &c = GetParam();
  const std::string input = made(c.input, c.make);
  const std::vector<uint8_t> before = read_file(input);
  const std::string output = in_scratch(std::string(c.name) + ".y4m");
  for (const char *software : {"", " --software"}) {
    std::string said;
    EXPECT_EQ(quorix("decode-video " + quoted(input) + " " + quoted(output) + software, &said), 1);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("the platform's decoders take 8-bit 4:2:0 pictures of up to 4096x2304"),
              std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  EXPECT_TRUE(read_file(input) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeVideoRefuses,
    ::testing::Values(
        Refusal{"High10", "high10.h264", "-pix_fmt yuv420p10le -c:v libx264",
                "H.264 High 10, 10-bit 4:2:0, 160x120 is not supported"},
        Refusal{"High422", "high422.mp4", "-pix_fmt yuv422p -c:v libx264", "not 4:2:2 chroma"},
        Refusal{"High444", "high444.mkv", "-pix_fmt yuv444p -c:v libx264",
                "H.264 High 4:4:4 Predictive, 8-bit 4:4:4"},
        Refusal{"Main10", "main10.hevc",
                "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=none",
                "HEVC Main 10, 10-bit 4:2:0, 160x120 is not supported: "},
        Refusal{"Monochrome", "mono.h264", "-pix_fmt gray -c:v libx264", "4:0:0 (monochrome)"},
        Refusal{"TooLarge", "large.h264",
                "-vf scale=4352:2448 -frames:v 1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast",
                "not 4352x2448 pictures"}),
    [](const auto &info) { return std::string(info.param.name); });

// A raw stream's codec is its content's: named as the other codec it is
// still decoded, and the summary says so; a --codec that contradicts the
// content is refused.
TEST(DecodeVideoContent, TellsTheCodecByTheParameterSets) {
  const std::string hevc =
      made("hevc_inside.h264", "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=none -f hevc");
  const std::string h264 = made("h264_inside.265", "-pix_fmt yuv420p -c:v libx264 -f h264");
  const std::string output = in_scratch("content.y4m");
  std::string said;
  ASSERT_EQ(quorix("decode-video " + quoted(hevc) + " " + quoted(output), &said), 0) << said;
  EXPECT_NE(said.find("is named as H.264 but holds HEVC (told by its parameter sets)"),
            std::string::npos)
      << said;
  EXPECT_EQ(probe(output, "width,height"), "160,120");
  EXPECT_TRUE(rgb_frames("", output) == rgb_frames("", hevc));
  ASSERT_EQ(quorix("decode-video " + quoted(h264) + " " + quoted(output), &said), 0) << said;
  EXPECT_NE(said.find("is named as HEVC but holds H.264"), std::string::npos) << said;
  EXPECT_EQ(quorix("decode-video " + quoted(hevc) + " " + quoted(output) + " --codec h264", &said),
            1);
  EXPECT_NE(said.find("--codec: " + hevc + " holds HEVC"), std::string::npos) << said;
}

// decode-video honours the colour the stream names and says what it
// assumed when nothing does; the PNGs are converted with it, a Y4M header
// carries the range it knows.
TEST(DecodeVideoColour, HonoursTheStreamAndNamesWhatItAssumed) {
  const std::string tagged =
      made("tagged.h264", "-pix_fmt yuvj420p -colorspace bt709 -color_range pc -c:v libx264");
  const std::string untagged = made("untagged.h264", "-pix_fmt yuv420p -c:v libx264");
  struct Case {
    std::string input;
    const char *said;
    int32_t full_range, matrix;
    const char *y4m_range;
  } const cases[] = {
      {tagged, "colour: BT.709 full range (from the stream)", 1, 1, " XCOLORRANGE=FULL"},
      {untagged,
       "colour: BT.601 limited range (the stream names none; the tool's default: BT.601 up to "
       "576 lines, BT.709 above, limited range)",
       0, 0, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    const std::string pngs = in_scratch("colour_" + std::filesystem::path(c.input).stem().string());
    std::filesystem::create_directory(pngs);
    std::string said;
    ASSERT_EQ(quorix("decode-video " + quoted(c.input) + " " + quoted(pngs), &said), 0) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // The last picture as ffmpeg decodes it (its samples untouched), through
    // the library's converter with those colours.
    std::string i420;
    run_command("ffmpeg -v error -i " + quoted(c.input) + " -f rawvideo -pix_fmt " +
                    (c.full_range ? "yuvj420p" : "yuv420p") + " -",
                &i420);
    ASSERT_EQ(i420.size(), size_t{160} * 180 * kFrames);
    const auto *last = reinterpret_cast<const uint8_t *>(i420.data()) + (kFrames - 1) * 160 * 180;
    std::vector<uint8_t> rgba(160 * 120 * 4), rgb;
    quorix_i420_to_rgba(last, last + 160 * 120, last + 160 * 150, 160, 80, 80, 160, 120,
                        rgba.data(), c.full_range, c.matrix);
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    EXPECT_TRUE(rgb_frames("", pngs + "/frame_0005.png") == rgb);
    const std::string y4m = pngs + ".y4m";
    ASSERT_EQ(quorix("decode-video " + quoted(c.input) + " " + quoted(y4m), &said), 0) << said;
    const std::vector<uint8_t> bytes = read_file(y4m);
    const std::string header(bytes.begin(), bytes.begin() + 60);
    EXPECT_EQ(header.find("XCOLORRANGE") == std::string::npos, *c.y4m_range == '\0') << header;
    EXPECT_NE(header.find(std::string("C420jpeg") + c.y4m_range + "\n"), std::string::npos)
        << header;
  }
}

// Raw .yuv means I420 to every subcommand: decode-video writes it, yuv2png
// reads it back to the very picture decode-video's own PNG shows;
// --layout nv12 writes NV12.
TEST(RawYuv, OneLayoutForEverySubcommand) {
  const std::string stream = made("plain.mp4", "-pix_fmt yuv420p -c:v libx264");
  const std::string yuv = in_scratch("plain.yuv"), nv12 = in_scratch("plain_nv12.yuv");
  const std::string pngs = in_scratch("plain_pngs");
  std::filesystem::create_directory(pngs);
  std::string said;
  ASSERT_EQ(quorix("decode-video " + quoted(stream) + " " + quoted(yuv), &said), 0) << said;
  EXPECT_NE(said.find("frames: 6 -> raw I420"), std::string::npos) << said;
  std::string ffmpeg_i420, ffmpeg_nv12;
  run_command("ffmpeg -v error -i " + quoted(stream) + " -f rawvideo -pix_fmt yuv420p -",
              &ffmpeg_i420);
  run_command("ffmpeg -v error -i " + quoted(stream) + " -f rawvideo -pix_fmt nv12 -",
              &ffmpeg_nv12);
  EXPECT_TRUE(read_file(yuv) == std::vector<uint8_t>(ffmpeg_i420.begin(), ffmpeg_i420.end()));
  ASSERT_EQ(quorix("decode-video " + quoted(stream) + " " + quoted(nv12) + " --layout nv12", &said),
            0)
      << said;
  EXPECT_TRUE(read_file(nv12) == std::vector<uint8_t>(ffmpeg_nv12.begin(), ffmpeg_nv12.end()));
  ASSERT_EQ(quorix("decode-video " + quoted(stream) + " " + quoted(pngs), &said), 0) << said;
  const std::string first = in_scratch("plain_first.png");
  ASSERT_EQ(quorix("yuv2png " + quoted(yuv) + " " + quoted(first) + " --size 160x120", &said), 0)
      << said;
  EXPECT_NE(said.find("i420 (raw), BT.601 limited range"), std::string::npos) << said;
  EXPECT_TRUE(rgb_frames("", first) == rgb_frames("", pngs + "/frame_0000.png"));
  // A size that does not divide the file is wrong, though one frame fits.
  EXPECT_EQ(quorix("yuv2png " + quoted(yuv) + " " + quoted(first + ".odd.png") + " --size 160x119",
                   &said),
            1);
  EXPECT_NE(said.find("not a whole number of 160x119 i420 frames"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(first + ".odd.png"));
}

// "-" is standard input and output: ffmpeg's Y4M piped into encode-video,
// decode-video's Y4M piped into ffmpeg, and the tool into itself.
TEST(StandardStreams, Y4mAndAnnexBThroughPipes) {
  const std::string made_by_pipe = in_scratch("piped.mp4");
  std::string said;
  ASSERT_EQ(run_command("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 6 "
                        "-pix_fmt yuv420p -f yuv4mpegpipe - | " +
                            std::string(QUORIX_TOOL) + " encode-video - " + quoted(made_by_pipe) +
                            " 2>&1",
                        &said),
            0)
      << said;
  EXPECT_EQ(probe(made_by_pipe, "codec_name,r_frame_rate"), "h264,25/1");
  EXPECT_EQ(probe_video(made_by_pipe).frames, kFrames);
  std::string piped_back, direct;
  run_command(std::string(QUORIX_TOOL) + " decode-video " + quoted(made_by_pipe) +
                  " - 2>/dev/null | ffmpeg -v error -f yuv4mpegpipe -i - -f rawvideo -pix_fmt "
                  "yuv420p -",
              &piped_back);
  run_command("ffmpeg -v error -i " + quoted(made_by_pipe) + " -f rawvideo -pix_fmt yuv420p -",
              &direct);
  EXPECT_EQ(piped_back.size(), size_t{160} * 180 * kFrames);
  EXPECT_TRUE(piped_back == direct);
  // Annex B out of one and into the other; the summaries on standard error.
  const std::string y4m = made("pipe_source.y4m", "-pix_fmt yuv420p");
  const std::string decoded = in_scratch("through_the_tool.y4m");
  ASSERT_EQ(run_command(std::string(QUORIX_TOOL) + " encode-video " + quoted(y4m) +
                            " - --codec hevc 2>/dev/null | " + QUORIX_TOOL + " decode-video - " +
                            quoted(decoded) + " 2>&1",
                        &said),
            0)
      << said;
  EXPECT_NE(said.find("input: raw Annex B HEVC, 6 access units"), std::string::npos) << said;
  EXPECT_GT(psnr(rgb_frames("", decoded), rgb_frames("", y4m)), 30.0);
}

// png2yuv and encode-video take the same colour when nothing names one:
// BT.601 limited range up to 576 lines, BT.709 above.
TEST(ColourDefaults, Png2YuvAndEncodeVideoAgree) {
  for (const char *size : {"320x240", "1280x720"}) {
    SCOPED_TRACE(size);
    const std::string matrix = std::string(size) == "320x240" ? "601" : "709";
    const std::string png = in_scratch(std::string("still_") + size + "_%d.png");
    ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(size) +
                          " -frames:v 1 -start_number 0 " + quoted(png)),
              0);
    const std::string first = in_scratch(std::string("still_") + size + "_0.png");
    std::string said;
    ASSERT_EQ(quorix("png2yuv " + quoted(first) + " " + quoted(first + ".y4m"), &said), 0) << said;
    EXPECT_NE(said.find("BT." + matrix + " limited range (the tool's default"), std::string::npos)
        << said;
    const std::string stream = in_scratch(std::string("still_") + size + ".mkv");
    ASSERT_EQ(quorix("encode-video " + quoted(png) + " " + quoted(stream), &said), 0) << said;
    EXPECT_NE(said.find("converted to BT." + matrix + " limited range (the tool's default"),
              std::string::npos)
        << said;
    EXPECT_EQ(probe(stream, "color_range,color_space"),
              std::string("tv,") + (matrix == "601" ? "smpte170m" : "bt709"));
  }
}

// What raw YUV and Y4M cannot record, png2yuv tells, and those options bring
// the picture back; the default would not.
TEST(ColourDefaults, Png2YuvSaysWhatTheFileCannotRecord) {
  const std::string png = made("record_%d.png", "-pix_fmt rgb24 -start_number 0");
  const std::string first = in_scratch("record_0.png"), yuv = in_scratch("record.yuv");
  std::string said;
  ASSERT_EQ(
      quorix("png2yuv " + quoted(first) + " " + quoted(yuv) + " --matrix 709 --full-range", &said),
      0)
      << said;
  EXPECT_NE(said.find("note: raw YUV does not record this colour; read it back with --matrix 709 "
                      "--full-range"),
            std::string::npos)
      << said;
  const std::string told = in_scratch("record_told.png"), untold = in_scratch("record_untold.png");
  ASSERT_EQ(quorix("yuv2png " + quoted(yuv) + " " + quoted(told) +
                   " --size 160x120 --matrix 709 --full-range"),
            0);
  ASSERT_EQ(quorix("yuv2png " + quoted(yuv) + " " + quoted(untold) + " --size 160x120"), 0);
  const double told_psnr = psnr(rgb_frames("", told), rgb_frames("", first));
  EXPECT_GT(told_psnr, 40.0);
  EXPECT_LT(psnr(rgb_frames("", untold), rgb_frames("", first)), told_psnr - 8);
  // What the default reads right needs no note.
  std::string y4m_said;
  ASSERT_EQ(
      quorix("png2yuv " + quoted(first) + " " + quoted(yuv + ".y4m") + " --full-range", &y4m_said),
      0);
  EXPECT_EQ(y4m_said.find("note:"), std::string::npos) << y4m_said;
}

// On a terminal, progress counts frames.
TEST(VideoProgress, CountsFrames) {
  const std::string y4m = made("progress.y4m", "-pix_fmt yuv420p");
  const std::string mp4 = in_scratch("progress.mp4");
  for (const std::string &job : {"encode-video " + quoted(y4m) + " " + quoted(mp4),
                                 "decode-video " + quoted(mp4) + " " + quoted(mp4 + ".y4m")}) {
    std::string printed;
    ASSERT_EQ(run_command("script -qec \"" + std::string(QUORIX_TOOL) + " " + job + "\" /dev/null",
                          &printed),
              0)
        << job;
    EXPECT_NE(printed.find("100% (6 of 6 frames)"), std::string::npos) << printed;
  }
}

struct Misuse {
  std::string arguments;
  int exit_code;
  std::string said;
};

// Arguments that cannot be done: the reason, the exit code, no output, and
// no input changed.
TEST(EncodeVideoRefuses, WhatItCannotDoWithTheReason) {
  const std::string y4m = made("refuse.y4m", "-pix_fmt yuv420p");
  const std::string pngs = made("rgb_%03d.png", "-pix_fmt rgb24");
  const std::string raw = made("refuse.yuv", "-pix_fmt yuv420p -f rawvideo");
  // A sequence with a gap: pictures 1, 2 and 4.
  const std::string gap = in_scratch("gap");
  std::filesystem::create_directories(gap);
  for (const char *number : {"001", "002", "004"})
    std::filesystem::copy_file(in_scratch("rgb_001.png"), gap + "/g_" + number + ".png",
                               std::filesystem::copy_options::overwrite_existing);
  const std::string wav = in_scratch("six.wav");
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i sine=d=0.2 -ac 6 " + quoted(wav)), 0);
  const std::vector<uint8_t> y4m_before = read_file(y4m), wav_before = read_file(wav);
  const std::string out = in_scratch("refused.mp4"), annexb = in_scratch("refused.265");
  const Misuse cases[] = {
      {quoted(y4m) + " " + quoted(annexb) + " --codec h264", 2,
       "--codec h264: " + annexb + " is named as HEVC"},
      {quoted(y4m) + " " + quoted(annexb) + " --audio " + quoted(wav), 2,
       "--audio needs a container to share"},
      {quoted(y4m) + " " + quoted(out) + " --audio " + quoted(wav), 1,
       "takes mono or stereo audio; " + wav + " has 6 channels"},
      {quoted(y4m) + " " + quoted(out) + " --audio " + quoted(wav) + " --audio-bitrate 100k", 2,
       "--audio-bitrate: the AAC encoder takes 96000, 128000, 160000 or 192000 b/s"},
      {quoted(y4m) + " " + quoted(out) + " --layout i422", 1,
       "a Y4M stream names its layout itself"},
      {quoted(pngs) + " " + quoted(out) + " --input texture --matrix 601", 2,
       "--input texture converts on the encoder's GPU, to BT.709 limited range"},
      {quoted(y4m) + " " + quoted(in_scratch("refused.wav")), 2, "names WAV"},
      {quoted(y4m) + " " + quoted(in_scratch("refused.webm")), 2, "which WebM"},
      {quoted(gap + "/g_%03d.png") + " " + quoted(out), 1,
       gap + "/g_003.png is missing, yet " + gap + "/g_004.png follows it"},
      {quoted(y4m) + " " + quoted(out) + " --matrix 240", 2, "--matrix is 601, 709 or 2020"},
      {"- " + quoted(out) + " --size 160x120 < /dev/null", 1, "the input holds no whole frame"},
      {quoted(raw) + " " + quoted(out) + " --size 160x121", 1,
       raw + " holds 172800 bytes, not a whole number of 160x121 i420 frames (29120 bytes each)"},
  };
  for (const Misuse &c : cases) {
    std::string said;
    EXPECT_EQ(quorix("encode-video " + c.arguments, &said), c.exit_code) << c.arguments;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.arguments << "\n" << said;
    EXPECT_FALSE(std::filesystem::exists(out) || std::filesystem::exists(annexb)) << c.arguments;
  }
  EXPECT_TRUE(read_file(y4m) == y4m_before);
  EXPECT_TRUE(read_file(wav) == wav_before);
}

}  // namespace
}  // namespace quorix::test
