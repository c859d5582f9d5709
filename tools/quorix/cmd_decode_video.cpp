// `quorix decode-video IN OUT`: H.264 or HEVC (raw Annex B or a container)
// through the library's video decoder into Y4M, raw NV12 or PNG; and the
// demo steps that decode what the encoder steps made.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "cli_util.h"
#include "cmd_decode_video_session.h"
#include "command.h"
#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

// Tells what the decode could not make pictures of; nothing for a clean run.
void report_skipped(const DecodeSummary &summary) {
  if (!summary.read_error.empty())
    error("the input is damaged or cut short: reading stopped at access unit " +
          std::to_string(summary.units) + " (" + summary.read_error + ")");
  if (summary.damaged_packets > 0)
    error(std::to_string(summary.damaged_packets) + " packets were marked as damaged");
  if (!summary.stopped_at_limit && summary.units > summary.frames)
    error(std::to_string(summary.units - summary.frames) +
          " access units gave no picture (damaged, or their references were missing)");
}

int run_decode_video(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  if (output_is_an_input("decode-video", out_path, {in_path})) return kExitUsage;
  std::optional<int32_t> codec;
  if (auto name = parsed.value("codec")) {
    if (*name == "h264") {
      codec = 0;
    } else if (*name == "hevc" || *name == "h265") {
      codec = 1;
    } else {
      error("--codec wants h264 or hevc, not '" + *name + "'");
      return kExitUsage;
    }
  }
  DecodeOptions options;
  if (auto frames = parsed.value("frames")) {
    auto value = parse_int("frames", *frames);
    if (!value) return kExitUsage;
    if (*value < 1) {
      error("--frames wants a positive count, not '" + *frames + "'");
      return kExitUsage;
    }
    options.max_frames = *value;
  }
  options.software = parsed.has("software");
  // The emulation reads the switch at its first enumeration, which has not
  // happened yet.
  if (options.software && !set_environment_variable(kNoHardwareDecodersVariable, "1")) {
    error(std::string("--software: cannot set ") + kNoHardwareDecodersVariable);
    return kExitFailure;
  }
  std::unique_ptr<AccessUnitSource> source = AccessUnitSource::open(in_path, codec);
  if (!source) return kExitFailure;
  std::unique_ptr<DecodedFrameWriter> writer = DecodedFrameWriter::open(out_path, source->facts());
  if (!writer) return kExitUsage;
  DecodeSummary summary;
  if (!decode_video(*source, *writer, options, summary, true)) return kExitFailure;
  summary.print(stdout);
  report_skipped(summary);
  if (summary.frames == 0) {
    writer->discard();
    error("no picture could be decoded from " + in_path);
    return kExitFailure;
  }
  return kExitOk;
}

const Registrar kDecodeVideo(Command{
    "decode-video",
    {"IN", "OUT"},
    "decodes H.264 or HEVC (Annex B, MP4, MKV, MPEG-TS) to Y4M, raw NV12 or PNGs",
    {{"codec", "h264|hevc", "the codec of a raw stream (told by its name otherwise)"},
     {"software", nullptr, "the software decoder, with the hardware ones hidden"},
     {"frames", "N", "stop after N pictures"}},
    "IN: raw Annex B (.h264, .264, .avc, .hevc, .265) or a container libavformat reads.\n"
    "OUT: .y4m (4:2:0), .nv12 or .yuv (raw NV12, each picture packed), a PNG pattern such\n"
    "as frame_%04d.png, or a directory (frame_%04d.png in it). Each picture is cropped to\n"
    "its display area. The summary gives the decoder, the sizes and crop, the speed and\n"
    "what could not be decoded.",
    run_decode_video,
    1});

// Demo: the streams the encoder steps wrote, decoded again and compared with
// the pictures they were made from (luma PSNR over the source's area).
double luma_psnr(const std::string &decoded_y4m, const std::string &source_y4m, int width,
                 int height, int *frames) {
  auto frames_of = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> pictures;
    for (size_t at = bytes.find("FRAME\n"); at != std::string::npos;) {
      const size_t next = bytes.find("FRAME\n", at + 6);
      pictures.push_back(bytes.substr(at + 6, next == std::string::npos ? next : next - at - 6));
      at = next;
    }
    return pictures;
  };
  auto size_of = [](const std::string &path, int &w, int &h) {
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    std::sscanf(header.c_str(), "YUV4MPEG2 W%d H%d", &w, &h);
  };
  int decoded_w = 0, decoded_h = 0, source_w = width, source_h = height;
  size_of(decoded_y4m, decoded_w, decoded_h);
  size_of(source_y4m, source_w, source_h);
  const std::vector<std::string> ours = frames_of(decoded_y4m), theirs = frames_of(source_y4m);
  *frames = static_cast<int>(ours.size());
  double squared = 0;
  long long samples = 0;
  for (size_t f = 0; f < ours.size() && f < theirs.size(); ++f)
    for (int y = 0; y < std::min(decoded_h, source_h); ++y)
      for (int x = 0; x < std::min(decoded_w, source_w); ++x) {
        const double d =
            static_cast<unsigned char>(ours[f][static_cast<size_t>(y) * decoded_w + x]) -
            static_cast<unsigned char>(theirs[f][static_cast<size_t>(y) * source_w + x]);
        squared += d * d;
        ++samples;
      }
  if (samples == 0) return 0;
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squared);
}

// Decodes stem + suffix, the encoder step's output of stem + ".y4m".
int demo_decode(const DemoContext &context, const char *stem, const char *suffix) {
  const std::string encoded = context.scratch_dir + "/" + stem + suffix;
  const std::string source_y4m = context.scratch_dir + "/" + stem + ".y4m";
  const std::string decoded = context.scratch_dir + "/" + stem + "_decoded.y4m";
  std::unique_ptr<AccessUnitSource> source = AccessUnitSource::open(encoded, std::nullopt);
  if (!source) return 1;
  std::unique_ptr<DecodedFrameWriter> writer = DecodedFrameWriter::open(decoded, source->facts());
  if (!writer) return 1;
  DecodeSummary summary;
  if (!decode_video(*source, *writer, {}, summary, false)) return 1;
  std::printf("   %s -> %s\n", encoded.c_str(), decoded.c_str());
  summary.print(stdout, "   ");
  int frames = 0;
  const double psnr =
      luma_psnr(decoded, source_y4m, summary.display_width, summary.display_height, &frames);
  std::printf("   luma PSNR against the encoder's input: %.1f dB over %d frames\n", psnr, frames);
  return frames == 30 && psnr > 30 ? 0 : 1;
}

const Registrar kDemoDecodeH264({35, "video decoder: the H.264 320x240 stream back to Y4M",
                                 [](const DemoContext &c) {
                                   return demo_decode(c, "moving_320x240", "_memory.h264");
                                 }});
const Registrar kDemoDecodeHevc({36, "video decoder: the HEVC 321x241 stream back to Y4M",
                                 [](const DemoContext &c) {
                                   return demo_decode(c, "moving_321x241", "_memory.hevc");
                                 }});

}  // namespace
}  // namespace quorix::cli
