// `quorix encode-video IN OUT`: Y4M or raw NV12 to an Annex B H.264 / HEVC
// stream through the library's video encoder, and the demo steps that encode.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_util.h"
#include "cmd_encode_video_session.h"
#include "cmd_encode_video_source.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

// A positive decimal number of at most 32 bits, digits only; nullopt otherwise.
std::optional<int32_t> positive_int32(const std::string &text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(text);
  if (value < 1 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<VideoFormat> parse_raw_format(const ParsedArgs &parsed) {
  VideoFormat format;
  if (auto size = parsed.value("size")) {
    const size_t x = size->find_first_of("xX");
    const auto width = positive_int32(size->substr(0, x));
    const auto height = x == std::string::npos ? std::nullopt : positive_int32(size->substr(x + 1));
    if (!width || !height || *width > kMaxVideoSide || *height > kMaxVideoSide) {
      error("--size wants WxH, each side 1.." + std::to_string(kMaxVideoSide) + ", not '" + *size +
            "'");
      return std::nullopt;
    }
    format.width = *width;
    format.height = *height;
  }
  if (auto fps = parsed.value("fps")) {
    const size_t slash = fps->find('/');
    const auto num = positive_int32(fps->substr(0, slash));
    const auto den = slash == std::string::npos ? std::optional<int32_t>(1)
                                                : positive_int32(fps->substr(slash + 1));
    if (!num || !den) {
      error("--fps wants N or N/D, positive 32-bit integers, not '" + *fps + "'");
      return std::nullopt;
    }
    format.fps_num = *num;
    format.fps_den = *den;
  }
  return format;
}

// The Linux emulation reads this switch when the library first enumerates
// encoders, which has not happened yet when the options are read.
bool switch_off_hardware_encoders() {
  if (set_environment_variable(kNoHardwareEncodersVariable, "1")) return true;
  error("--software: cannot set " + std::string(kNoHardwareEncodersVariable));
  return false;
}

int run_encode_video(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  // Frames are read while the stream is written.
  if (output_is_an_input("encode-video", out_path, {in_path})) return kExitUsage;
  EncodeOptions options;
  std::string codec =
      parsed.value("codec").value_or(file_kind_of(out_path) == FileKind::kHevc ? "hevc" : "h264");
  if (codec == "hevc" || codec == "h265") {
    options.codec = 1;
  } else if (codec != "h264") {
    error("--codec wants h264 or hevc, not '" + codec + "'");
    return kExitUsage;
  }
  if (auto bitrate = parsed.value("bitrate")) {
    auto value = parse_bitrate("bitrate", *bitrate, 1000, INT32_MAX);
    if (!value) return kExitUsage;
    options.bitrate = *value;
  }
  options.software = parsed.has("software");
  if (auto input = parsed.value("input"); input && !parse_input_route(*input, options.input)) {
    error("--input wants memory, texture or shared-nv12, not '" + *input + "'");
    return kExitUsage;
  }
  if (options.software && !switch_off_hardware_encoders()) return kExitFailure;
  auto raw_format = parse_raw_format(parsed);
  if (!raw_format) return kExitUsage;
  std::optional<VideoFormat> raw;
  if (parsed.has("size")) raw = raw_format;
  auto source = VideoSource::open(in_path, raw);
  if (!source) return kExitFailure;
  if (parsed.has("fps")) source->set_frame_rate(raw_format->fps_num, raw_format->fps_den);
  EncodeSummary summary;
  if (!encode_video(*source, out_path, options, summary, true)) return kExitFailure;
  summary.print(stdout);
  return kExitOk;
}

const Registrar kEncodeVideo(Command{
    "encode-video",
    {"IN", "OUT"},
    "encodes Y4M, raw NV12 or a PNG sequence to H.264 or HEVC (Annex B) through the library",
    {{"codec", "h264|hevc", "the codec (h264; hevc when OUT ends in .h265, .265 or .hevc)"},
     {"bitrate", "BPS", "the target, such as 4000000, 4000k or 4M; 4M when absent"},
     {"software", nullptr, "the software encoder, with the hardware ones hidden"},
     {"fps", "N[/D]", "the frame rate (a Y4M file names its own; 30 for the others)"},
     {"size", "WxH", "the picture size of raw NV12"},
     {"input", "memory|texture|shared-nv12",
      "how frames reach the encoder: NV12 bytes (memory, the default), B8G8R8A8\n"
      "textures of the tool's own device converted on the encoder's GPU (texture), or NV12\n"
      "textures by NT handle (shared-nv12)"}},
    "IN: Y4M (8-bit 4:2:0, told by its signature), raw NV12 (--size), or a PNG sequence\n"
    "(a name with a %d, such as f_%04d.png, counted from 0 or 1).\n"
    "OUT: an Annex B stream. The summary gives the encoder, the packets and the key frames.",
    run_encode_video,
    1});

// Demo: our own moving picture through both codecs, the odd size included;
// ffprobe counts the frames when it is there.
int probe_frame_count(const std::string &path) {
  std::string why;
  const std::optional<std::string> output =
      run_program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                   "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0", path},
                  why);
  int width = 0, height = 0, frames = -1;
  if (!output || std::sscanf(output->c_str(), "%d,%d,%d", &width, &height, &frames) != 3) return -1;
  std::printf("   ffprobe: %dx%d, %d frames\n", width, height, frames);
  return frames;
}

int demo_encode(const DemoContext &context, int32_t codec, int width, int height,
                InputRoute input = InputRoute::kMemory) {
  const int kFrames = 30;
  VideoFormat format{width, height, 30, 1};
  std::string y4m = context.scratch_dir + "/moving_" + std::to_string(width) + "x" +
                    std::to_string(height) + ".y4m";
  std::string out = context.scratch_dir + "/moving_" + std::to_string(width) + "x" +
                    std::to_string(height) + "_" + input_route_name(input) +
                    (codec == 1 ? ".hevc" : ".h264");
  if (!write_synthetic_y4m(y4m, format, kFrames)) return 1;
  auto source = VideoSource::open(y4m, std::nullopt);
  if (!source) return 1;
  EncodeOptions options;
  options.codec = codec;
  options.bitrate = 1000000;
  options.input = input;
  EncodeSummary summary;
  if (!encode_video(*source, out, options, summary, false)) return 1;
  std::printf("   %dx%d, %d frames -> %s\n", width, height, kFrames, out.c_str());
  summary.print(stdout, "   ");
  int frames = probe_frame_count(out);
  if (frames >= 0 && frames != kFrames) {
    std::printf("   expected %d frames\n", kFrames);
    return 1;
  }
  return summary.packet_sizes.size() == static_cast<size_t>(kFrames) ? 0 : 1;
}

// The software fallback, through the command itself: the switch that hides
// the hardware encoders is read when the library loads.
int demo_software(const DemoContext &context) {
  VideoFormat format{320, 240, 30, 1};
  std::string y4m = context.scratch_dir + "/software.y4m";
  std::string out = context.scratch_dir + "/software.h264";
  if (!write_synthetic_y4m(y4m, format, 30)) return 1;
  const std::optional<std::string> self = this_program_path();
  if (!self) return 1;
  std::string why;
  const std::optional<std::string> output =
      run_program({*self, "encode-video", y4m, out, "--software", "--bitrate", "1M"}, why);
  if (!output) {
    error("encode-video --software: " + why);
    return 1;
  }
  for (size_t at = 0, end; at < output->size(); at = end + 1) {
    end = std::min(output->find('\n', at), output->size());
    std::printf("   %s\n", output->substr(at, end - at).c_str());
  }
  if (output->find("(software, no device)") == std::string::npos) return 1;
  int frames = probe_frame_count(out);
  return frames < 0 || frames == 30 ? 0 : 1;
}

const Registrar kDemoH264({31, "video encoder: H.264 320x240",
                           [](const DemoContext &c) { return demo_encode(c, 0, 320, 240); }});
const Registrar kDemoHevc({32, "video encoder: HEVC 321x241 (odd size)",
                           [](const DemoContext &c) { return demo_encode(c, 1, 321, 241); }});
const Registrar kDemoSoftware({33, "video encoder: software fallback (encode-video --software)",
                               demo_software});
const Registrar kDemoTexture(
    {34, "video encoder: H.264 320x240 from B8G8R8A8 textures (GPU conversion)",
     [](const DemoContext &c) { return demo_encode(c, 0, 320, 240, InputRoute::kTexture); }});

}  // namespace
}  // namespace quorix::cli
