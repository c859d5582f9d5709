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
#include "colour.h"
#include "command.h"
#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

// Tells what the decode could not make pictures of; nothing for a clean run.
void report_skipped(const DecodeSummary &summary) {
  // units counts the access units already sent, so after 120 of them the message names 120, the
  // zero-based position where reading ended.
  if (!summary.read_error.empty())
    error("the input is damaged or cut short: reading stopped at access unit " +
          std::to_string(summary.units) + " (" + summary.read_error + ")");
  if (summary.damaged_packets > 0)
    error(std::to_string(summary.damaged_packets) + " packets were marked as damaged");
  // With 100 units sent and 97 pictures written, 3 are reported. A run that stopped at the picture
  // limit is left out, because the decoder may still hold pictures for units it was sent, and
  // those are not losses.
  if (!summary.stopped_at_limit && summary.units > summary.frames)
    error(std::to_string(summary.units - summary.frames) +
          " access units gave no picture (damaged, or their references were missing)");
}

// Arguments are settled first, then the input is opened, then the output, and only then does
// decoding start. An input that cannot be opened therefore never gets as far as creating an
// output.
int run_decode_video(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  if (output_is_an_input("decode-video", out_path, {in_path})) return kExitUsage;
  // Stays empty without --codec, which leaves the choice to AccessUnitSource::open.
  std::optional<VideoCodecKind> codec;
  if (auto name = parsed.value("codec")) {
    if (*name == "h264") {
      codec = VideoCodecKind::kH264;
    } else if (*name == "hevc" || *name == "h265") {
      codec = VideoCodecKind::kHevc;
    } else {
      error("--codec wants h264 or hevc, not '" + *name + "'");
      return kExitUsage;
    }
  }
  DecodeOptions options;
  if (auto frames = parsed.value("frames")) {
    auto value = parse_int("frames", *frames);
    if (!value) return kExitUsage;
    // Zero has to be refused as well as negatives: DecodeOptions uses a negative count for "no
    // limit", and a limit of 0 would count as reached before the first unit was read.
    if (*value < 1) {
      error("--frames wants a positive count, not '" + *frames + "'");
      return kExitUsage;
    }
    options.max_frames = *value;
  }
  std::optional<YuvLayout> layout;
  if (auto name = parsed.value("layout")) {
    layout = parse_layout(*name);
    // parse_layout may accept a name that this command does not offer, so its result is narrowed
    // to the two layouts named in the message. Without the option the layout stays empty and the
    // writer decides.
    if (!layout || (*layout != YuvLayout::kI420 && *layout != YuvLayout::kNv12)) {
      error("--layout wants i420 or nv12, not '" + *name + "'");
      return kExitUsage;
    }
  }
  ColourRequest request;
  if (!parse_colour_request(parsed, request)) return kExitUsage;
  options.software = parsed.has("software");
  // The emulation reads the switch at its first enumeration, which has not
  // happened yet.
  if (options.software && !set_environment_variable(kNoHardwareDecodersVariable, "1")) {
    error(std::string("--software: cannot set ") + kNoHardwareDecodersVariable);
    return kExitFailure;
  }
  std::unique_ptr<AccessUnitSource> source = AccessUnitSource::open(in_path, codec);
  if (!source) return kExitFailure;
  // The writer needs the source's facts for its setup and colour, which fixes the order of the two
  // open calls. A refusal here ends with the usage code, unlike a source that cannot be opened.
  std::unique_ptr<DecodedFrameWriter> writer = DecodedFrameWriter::open(
      out_path, source->facts(), layout, stream_colour(source->facts(), request));
  if (!writer) return kExitUsage;
  DecodeSummary summary;
  if (!decode_video(*source, *writer, options, summary, true)) return kExitFailure;
  summary.print(stdout);
  report_skipped(summary);
  // decode_video returns true for a run without pictures and does not finish the writer, so the
  // output is discarded here. The summary and the skipped units are printed first, so the user
  // sees why nothing came out.
  if (summary.frames == 0) {
    writer->discard();
    error("no picture could be decoded from " + in_path);
    return kExitFailure;
  }
  return kExitOk;
}

// The option names in this table must match the strings run_decode_video passes to value() and
// has(); renaming one means changing both places.
const Registrar kDecodeVideo(Command{
    "decode-video",
    {"IN", "OUT"},
    "decodes H.264 or HEVC (Annex B, MP4, MKV, MPEG-TS) to Y4M, raw YUV or PNGs",
    {{"codec", "h264|hevc",
      "the codec of a raw stream whose parameter sets are not at its start (a stream\n"
      "that names its own is refused when they differ)"},
     {"software", nullptr, "the software decoder, with the hardware ones hidden"},
     {"frames", "N", "stop after N pictures"},
     {"layout", "i420|nv12",
      "the layout of raw YUV output; i420 when absent (nv12 for a .nv12 name)"},
     kMatrixOption,
     kFullRangeOption,
     kLimitedRangeOption},
    "IN: raw Annex B (its codec told by its parameter sets; the name, .h264 .264 .avc or\n"
    ".hevc .h265 .265, when they are not at its start) or a container libavformat reads;\n"
    "\"-\" reads standard input. Where the content and the name disagree it says so.\n"
    "The platform's decoders take 8-bit 4:2:0 pictures of up to 4096x2304: a stream of\n"
    "another bit depth, chroma format or size (HEVC Main 10, H.264 High 10, High 4:2:2,\n"
    "High 4:4:4, ...) is refused with its reason, read from its sequence parameter set.\n"
    "OUT: .y4m (4:2:0; \"-\" writes Y4M to standard output), raw YUV (.yuv: I420, .nv12:\n"
    "NV12, or --layout; each picture packed), a PNG pattern such as frame_%04d.png, or a\n"
    "directory (frame_%04d.png in it). Each picture is cropped to its display area.\n"
    "Colour: what the stream's VUI names, else the container's colour description, else\n"
    "the tool's default (BT.601 up to 576 lines, BT.709 above, limited range); --matrix and\n"
    "the range options override. PNGs are converted with it; a Y4M header names the range\n"
    "where something named it.\n"
    "The summary gives the decoder, the stream's profile and format, the colour and where\n"
    "it came from, the sizes and crop, the speed and what could not be decoded.",
    run_decode_video,
    1});

// Demo: the streams the encoder steps wrote, decoded again and compared with
// the pictures they were made from (luma PSNR over the source's area).
double luma_psnr(const std::string &decoded_y4m, const std::string &source_y4m, int width,
                 int height, int *frames) {
  // Loads the whole Y4M file and cuts it at its frame markers. The stream header is dropped
  // because the first search already lands on the first marker.
  auto frames_of = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> pictures;
    for (size_t at = bytes.find("FRAME\n"); at != std::string::npos;) {
      const size_t next = bytes.find("FRAME\n", at + 6);
      // The 6 is the length of the marker. With markers at 60 and 115266 the picture has 115266 -
      // 60 - 6 = 115200 bytes, one 320x240 4:2:0 picture. For the last picture npos serves as the
      // length, which substr takes as "to the end".
      pictures.push_back(bytes.substr(at + 6, next == std::string::npos ? next : next - at - 6));
      at = next;
    }
    return pictures;
  };
  // sscanf leaves w and h as they were when the header does not match, so the caller's starting
  // values act as fallbacks. Width and height must be the first two fields, in that order.
  auto size_of = [](const std::string &path, int &w, int &h) {
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    std::sscanf(header.c_str(), "YUV4MPEG2 W%d H%d", &w, &h);
  };
  // A decoded file without a readable header keeps a height of 0, so nothing is compared and the
  // result is 0 dB. The source falls back to the display size the caller passed.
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
        // The luma plane comes first in each picture, so y * width + x finds a sample; each file
        // uses its own width as the row length. The casts matter where char is signed: a sample of
        // 200 would otherwise read as -56.
        const double d =
            static_cast<unsigned char>(ours[f][static_cast<size_t>(y) * decoded_w + x]) -
            static_cast<unsigned char>(theirs[f][static_cast<size_t>(y) * source_w + x]);
        squared += d * d;
        ++samples;
      }
  // No compared samples gives 0, which fails the demo's threshold instead of dividing zero by
  // zero.
  if (samples == 0) return 0;
  // Identical pictures would divide by zero, so they get a fixed 99. Otherwise a mean squared
  // error of 1 gives 10 * log10(65025), about 48.1 dB.
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squared);
}

// Decodes stem + suffix, the encoder step's output of stem + ".y4m".
int demo_decode(const DemoContext &context, const char *stem, const char *suffix) {
  // For the stem moving_320x240 and the suffix _memory.h264 this reads moving_320x240_memory.h264,
  // writes moving_320x240_decoded.y4m and compares that with moving_320x240.y4m. The stream and
  // its source must already be in the scratch directory.
  const std::string encoded = context.scratch_dir + "/" + stem + suffix;
  const std::string source_y4m = context.scratch_dir + "/" + stem + ".y4m";
  const std::string decoded = context.scratch_dir + "/" + stem + "_decoded.y4m";
  std::unique_ptr<AccessUnitSource> source = AccessUnitSource::open(encoded, std::nullopt);
  if (!source) return 1;
  std::unique_ptr<DecodedFrameWriter> writer = DecodedFrameWriter::open(
      decoded, source->facts(), std::nullopt, stream_colour(source->facts(), {}));
  if (!writer) return 1;
  DecodeSummary summary;
  if (!decode_video(*source, *writer, {}, summary, false)) return 1;
  std::printf("   %s -> %s\n", encoded.c_str(), decoded.c_str());
  summary.print(stdout, "   ");
  int frames = 0;
  // The decoded file is read back while the writer still exists, so this depends on decode_video
  // having called finish() on it.
  const double psnr =
      luma_psnr(decoded, source_y4m, summary.display_width, summary.display_height, &frames);
  std::printf("   luma PSNR against the encoder's input: %.1f dB over %d frames\n", psnr, frames);
  // Exactly 30 pictures are required, so one lost or added fails the step. The 30 dB bound
  // corresponds to a mean squared error of about 65, or roughly 8 levels per sample.
  return frames == 30 && psnr > 30 ? 0 : 1;
}

const Registrar kDemoDecodeH264({35, "video decoder: the H.264 320x240 stream back to Y4M",
                                 [](const DemoContext &c) {
                                   return demo_decode(c, "moving_320x240", "_memory.h264");
                                 }});
// Both dimensions are odd here, so this step also covers the rounding up of the chroma rows.
const Registrar kDemoDecodeHevc({36, "video decoder: the HEVC 321x241 stream back to Y4M",
                                 [](const DemoContext &c) {
                                   return demo_decode(c, "moving_321x241", "_memory.hevc");
                                 }});

}  // namespace
}  // namespace quorix::cli
