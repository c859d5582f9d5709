// `quorix encode-video IN OUT`: Y4M, raw YUV or a PNG sequence to H.264 /
// HEVC through the library's video encoder, as Annex B or in an MP4,
// Matroska or MPEG-TS file; and the demo steps that encode.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "aac_from_wav.h"
#include "aac_session.h"
#include "cli_util.h"
#include "cmd_encode_video_frame_match.h"
#include "cmd_encode_video_session.h"
#include "cmd_encode_video_source.h"
#include "colour.h"
#include "command.h"
#include "encoded_video_writer.h"
#include "file_kinds.h"
#include "output_file.h"
#include "system_calls.h"

namespace quorix::cli {
namespace {

constexpr int32_t kAudioBitrate = 128000;

// What OUT's name asks for: the container, and the codec when the name
// says one.
struct OutputKind {
  // Annex B is also what an unrecognised name gets, so this value alone does not prove that OUT
  // asked for a raw stream.
  VideoContainer container = VideoContainer::kAnnexB;
  // Empty for containers, which can hold either codec, and for names that say nothing.
  std::optional<VideoCodecKind> codec;
};

// The default branch takes unknown names and known kinds that cannot be written here alike;
// run_encode_video separates them by asking file_kind_of again.
OutputKind output_kind_of(const std::string &path) {
  switch (file_kind_of(path)) {
    case FileKind::kH264:
      return {VideoContainer::kAnnexB, VideoCodecKind::kH264};
    case FileKind::kHevc:
      return {VideoContainer::kAnnexB, VideoCodecKind::kHevc};
    case FileKind::kMp4:
      return {VideoContainer::kMp4, std::nullopt};
    case FileKind::kMatroska:
      return {VideoContainer::kMatroska, std::nullopt};
    case FileKind::kMpegTs:
      return {VideoContainer::kMpegTs, std::nullopt};
    default:
      return {};
  }
}

// A positive decimal number of at most 32 bits, digits only; nullopt otherwise.
std::optional<int32_t> positive_int32(const std::string &text) {
  // Ten digits at most keep std::stoll from throwing, as 9999999999 fits a long long. The range
  // check after it then refuses values such as 2147483648, and zero.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long value = std::stoll(text);
  if (value < 1 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Fields whose option is absent keep VideoFormat's defaults, so a result does not show that --size
// or --fps was given; the caller checks that itself. nullopt means a malformed option, already
// reported.
std::optional<VideoFormat> parse_raw_format(const ParsedArgs &parsed) {
  VideoFormat format;
  if (auto size = parsed.value("size")) {
    // "1920x1080" splits at index 4 into 1920 and 1080. Without an x the height is nullopt, so
    // "1920" alone is refused, and so is "1920x", whose second half is empty.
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
    // "30000/1001" gives both parts and "25" means 25/1, but "25/" is refused because an empty
    // denominator is no number.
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
  // The variable is set in this process's environment, so it holds for every encoder the run
  // creates afterwards.
  if (set_environment_variable(kNoHardwareEncodersVariable, "1")) return true;
  error("--software: cannot set " + std::string(kNoHardwareEncodersVariable));
  return false;
}

// What the stream will say about its colour, and the colour the source
// converts with where RGB and YUV meet; the summary's lines on it.
struct ColourPlan {
  // Only the colour fields are filled by plan_colour; encode_to copies this and adds the codec,
  // the size, the frame rate and the pixel aspect.
  EncodedStreamDescription stream;
  // Handed to the source through set_colour. It stays at its default where plan_colour has no
  // conversion to choose, as for YUV frames that pass through.
  Colour conversion;
  std::string summary;  // the stream's colour and where it came from
  std::string detail;   // how the frames were read, where that matters
};

// Takes the converters' selector; any value other than 1 and 2 reads as BT.601.
std::string matrix_name(int32_t matrix) {
  return matrix == 1 ? "BT.709" : matrix == 2 ? "BT.2020" : "BT.601";
}

// Prints why and returns nullopt for options that do not fit the route.
std::optional<ColourPlan> plan_colour(const VideoSource &source, InputRoute route,
                                      const ColourRequest &request) {
  const SourceFacts &facts = source.facts();
  const int height = source.format().height;
  ColourPlan plan;
  EncodedStreamDescription &stream = plan.stream;
  // On this route the output colour is fixed, so the options can only describe how YUV input is to
  // be read. For RGB input they would have no effect, hence the refusal instead of silence.
  if (route == InputRoute::kTexture) {
    // The encoder's GPU makes BT.709 limited range of whatever RGB it gets.
    if (facts.rgb && (request.matrix || request.full_range)) {
      error(
          "--input texture converts on the encoder's GPU, to BT.709 limited range: drop "
          "--matrix and the range options");
      return std::nullopt;
    }
    stream.matrix = 1;
    stream.full_range = false;
    if (facts.rgb) {
      stream.colour_primaries = kSrgbPrimariesCode;
      stream.transfer_characteristics = kSrgbTransferCode;
    } else {
      // Frames whose matrix nothing names are read with the route's own, so
      // that their samples pass through RGB as they are.
      ColourChoice input =
          choose_colour(request, std::nullopt, facts.full_range, "the input", height);
      // choose_colour falls back on a matrix chosen by height, which for 240 lines is BT.601.
      // Reading with that and writing BT.709 would shift the colours, so matrix 1 replaces it
      // unless --matrix was given; the range it chose is kept.
      if (!request.matrix) input.colour.matrix = 1;
      plan.conversion = input.colour;
      plan.detail =
          "the frames read into RGB as " + colour_description(input.colour) + " (matrix: " +
          (request.matrix ? "--matrix" : "the route's own, as nothing names the input's") +
          "; range: " +
          (request.full_range ? "given"
           : facts.full_range ? "from the Y4M header"
                              : "the default") +
          ")";
    }
    plan.summary = "BT.709 limited range (the texture route's GPU conversion)";
    return plan;
  }
  if (facts.rgb) {
    // A PNG brings no matrix or range of its own, so both are passed as unknown and only the
    // request or the tool's default decides. The same choice drives the conversion and the
    // stream's description, which keeps the two in step.
    const ColourChoice chosen = choose_colour(request, std::nullopt, std::nullopt, "", height);
    plan.conversion = chosen.colour;
    stream.matrix = chosen.colour.matrix;
    stream.full_range = chosen.colour.full_range;
    stream.colour_primaries = kSrgbPrimariesCode;
    stream.transfer_characteristics = kSrgbTransferCode;
    // quorix_rgba_to_i420 averages each 2x2 block: chroma sits at its centre.
    stream.chroma_location = 1;
    plan.summary = "PNG (sRGB) converted to " + chosen.describe();
    return plan;
  }
  // YUV frames pass as they are: the stream says what is known of them.
  stream.matrix = request.matrix;
  // An option overrides the range in the Y4M header. If neither speaks the value stays empty, and
  // the stream names no range.
  stream.full_range = request.full_range ? request.full_range : facts.full_range;
  stream.chroma_location = facts.chroma_location;
  // Making 4:2:0 out of these layouts moves the chroma samples, so the input's own location no
  // longer holds. 4:2:2 loses only rows and keeps its left-hand columns, which is location 0;
  // 4:4:4 is averaged both ways, which puts chroma in the centre, location 1.
  if (facts.layout == YuvLayout::kI422 || facts.layout == YuvLayout::kI422P10)
    stream.chroma_location = 0;  // co-sited columns, rows averaged
  else if (facts.layout == YuvLayout::kI444 || facts.layout == YuvLayout::kI444P10)
    stream.chroma_location = 1;  // 2x2 blocks averaged
  // Nothing is guessed into the stream here: a default written as fact would mislabel the samples,
  // so the summary explains the gap instead.
  if (!stream.matrix && !stream.full_range) {
    plan.summary =
        "the input names none, so neither does the stream (decoders take their default; this "
        "tool's: BT.601 up to 576 lines, BT.709 above, limited range); --matrix and the range "
        "options name it";
    return plan;
  }
  // Matrix and range are known independently: a Y4M header may give the range while no --matrix
  // was passed, so each part has its own wording for the missing case.
  const std::string matrix = stream.matrix ? "matrix " + matrix_name(*stream.matrix) + " (--matrix)"
                                           : "no matrix named (decoders take their default)";
  const std::string range =
      !stream.full_range ? "no range named (decoders take limited)"
                         : std::string(*stream.full_range ? "full" : "limited") + " range (" +
                               (request.full_range ? "given" : "from the Y4M header") + ")";
  plan.summary = matrix + ", " + range;
  return plan;
}

// Opens the output for the source's stream and encodes into it; a failure
// leaves no output behind.
bool encode_to(VideoSource &source, const std::string &out_path, VideoContainer container,
               const ColourPlan &plan, const EncodeOptions &options, const WavAsAac *audio,
               EncodeSummary &summary, bool show_progress) {
  const VideoFormat &format = source.format();
  EncodedStreamDescription stream = plan.stream;
  // options.codec carries the VideoCodecKind value as an integer, set by run_encode_video or by a
  // demo, and is turned back here.
  stream.codec = static_cast<VideoCodecKind>(options.codec);
  // Adding one and clearing the lowest bit rounds up to even: 321 becomes 322, while 320 stays
  // 320. The container must be told the coded size, not the source's.
  stream.width = (format.width + 1) & ~1;  // as the encoder codes it
  stream.height = (format.height + 1) & ~1;
  stream.fps_num = format.fps_num;
  stream.fps_den = format.fps_den;
  stream.sar_num = format.sar_num;
  stream.sar_den = format.sar_den;
  // The audio is already encoded at this point, so the writer gets the whole track on opening;
  // without audio it gets a null track and zero frames.
  std::unique_ptr<EncodedVideoWriter> writer = EncodedVideoWriter::open(
      out_path, container, stream, audio ? &audio->track : nullptr, audio ? audio->frames : 0);
  if (!writer) return false;
  // The writer is open by now, so a failed encode has to discard what it wrote; a failed open
  // above has no writer to discard.
  if (!encode_video(source, *writer, options, summary, show_progress)) {
    writer->discard();
    return false;
  }
  // These lines are filled only after a successful encode, and print_input relies on them, so it
  // must be called after encode_to.
  summary.colour_written = writer->colour_written();
  summary.output = std::string(container_name(container)) + " " + codec_name(stream.codec) +
                   (audio ? " + AAC" : "") + " -> " +
                   (is_standard_stream(out_path) ? "standard output" : out_path);
  return true;
}

// What was read, how it was made fit for the encoder, and what the stream
// says of its colour.
void print_input(FILE *out, const VideoSource &source, const ColourPlan &plan,
                 const EncodeSummary &summary, const char *indent = "") {
  // Size and rate come from the source as read, so an odd picture is listed with its odd size and
  // the coded size gets a line of its own.
  const SourceFacts &facts = source.facts();
  const VideoFormat &format = source.format();
  std::fprintf(out, "%sinput: %s, %s, %dx%d at %d/%d frames/s\n", indent, facts.kind.c_str(),
               facts.samples.c_str(), format.width, format.height, format.fps_num, format.fps_den);
  if (facts.converted())
    std::fprintf(out,
                 "%s  converted to 8-bit 4:2:0 for the encoder (samples rounded to 8 bits, "
                 "chroma averaged over 2x2 blocks)\n",
                 indent);
  if (facts.has_alpha)
    std::fprintf(out, "%s  transparency is not encoded (the picture is taken as opaque)\n", indent);
  if (format.width % 2 || format.height % 2)
    std::fprintf(out,
                 "%ssize: %dx%d coded as %dx%d: 4:2:0 streams have even sizes (the last column "
                 "or row is repeated)\n",
                 indent, format.width, format.height, (format.width + 1) & ~1,
                 (format.height + 1) & ~1);
  // What the writer reports about colour is appended straight to the plan's summary, with no
  // separator added here.
  std::fprintf(out, "%scolour: %s%s\n", indent, plan.summary.c_str(),
               summary.colour_written.c_str());
  if (!plan.detail.empty()) std::fprintf(out, "%s  %s\n", indent, plan.detail.c_str());
  std::fprintf(out, "%soutput: %s\n", indent, summary.output.c_str());
}

// The bitrate reached is worked out from the encoded units, not from the request: 160000 bytes
// over 10 s are 128000 bit/s. A WAV of zero length would divide by zero, so it shows 0.
void print_audio(FILE *out, const std::string &path, const WavAsAac &audio, int32_t bitrate) {
  int64_t bytes = 0;
  for (const auto &unit : audio.track.units) bytes += static_cast<int64_t>(unit.size());
  std::fprintf(
      out,
      "audio: %s, %d channel(s), %d Hz, %.2f s -> AAC-LC at %s (%s reached), %zu "
      "units, %lld frames of priming%s\n",
      path.c_str(), audio.channels, audio.input_rate, audio.seconds(),
      bitrate_text(bitrate).c_str(),
      bitrate_text(audio.seconds() > 0 ? static_cast<int64_t>(bytes * 8 / audio.seconds()) : 0)
          .c_str(),
      audio.track.units.size(), static_cast<long long>(audio.track.skip_start),
      audio.resampled() ? ", resampled to 48000 Hz (the AAC encoder takes 44100 or "
                          "48000 Hz)"
                        : "");
}

// Most options are checked before the source is opened, so a mistyped command fails early with
// kExitUsage. The colour plan has to wait, because it depends on what the source holds. Failures
// to read, encode or write give kExitFailure.
int run_encode_video(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  const std::optional<std::string> audio_path = parsed.value("audio");
  std::vector<std::string> inputs = {in_path};
  // The WAV counts as an input too, so OUT may not overwrite it either.
  if (audio_path) inputs.push_back(*audio_path);
  // Frames are read while the stream is written.
  if (output_is_an_input("encode-video", out_path, inputs)) return kExitUsage;
  const OutputKind output = output_kind_of(out_path);
  // A name of a known kind that is not a video output, such as a PNG, is refused here; a name of
  // unknown kind passes and gets Annex B.
  if (output.container == VideoContainer::kAnnexB && !output.codec &&
      file_kind_of(out_path) != FileKind::kUnknown) {
    error("encode-video writes H.264 or HEVC (" + extensions_of(FileKind::kH264) + ", " +
          extensions_of(FileKind::kHevc) + "), MP4 (" + extensions_of(FileKind::kMp4) +
          "), Matroska (.mkv) or MPEG-TS (.ts), and " + out_path + " names " +
          file_kind_name(file_kind_of(out_path)));
    return kExitUsage;
  }
  EncodeOptions options;
  VideoCodecKind codec = output.codec.value_or(VideoCodecKind::kH264);
  if (auto name = parsed.value("codec")) {
    if (*name == "hevc" || *name == "h265") {
      codec = VideoCodecKind::kHevc;
    } else if (*name == "h264") {
      codec = VideoCodecKind::kH264;
    } else {
      error("--codec wants h264 or hevc, not '" + *name + "'");
      return kExitUsage;
    }
    // A conflict is possible only where the name fixes the codec: out.h264 with --codec hevc is
    // refused, while out.mp4 takes either.
    if (output.codec && *output.codec != codec) {
      error("--codec " + *name + ": " + out_path + " is named as " + codec_name(*output.codec));
      return kExitUsage;
    }
  }
  options.codec = static_cast<int32_t>(codec);
  // Values below 1000 bit/s are refused, and the upper bound keeps the result within the encoder
  // option's 32 bits. Without the option, EncodeOptions keeps its own default.
  if (auto bitrate = parsed.value("bitrate")) {
    auto value = parse_bitrate("bitrate", *bitrate, 1000, INT32_MAX);
    if (!value) return kExitUsage;
    options.bitrate = *value;
  }
  options.software = parsed.has("software");
  // parse_input_route writes the route straight into options.input, which otherwise keeps its
  // default.
  if (auto input = parsed.value("input"); input && !parse_input_route(*input, options.input)) {
    error("--input wants memory, texture or shared-nv12, not '" + *input + "'");
    return kExitUsage;
  }
  std::optional<YuvLayout> layout;
  if (auto name = parsed.value("layout")) {
    // An empty layout means the option was not given and is passed on as such, so an unknown name
    // has to stop here or it would look the same.
    layout = parse_layout(*name);
    if (!layout) {
      error("--layout is one of " + layout_names());
      return kExitUsage;
    }
  }
  ColourRequest colour_request;
  if (!parse_colour_request(parsed, colour_request)) return kExitUsage;
  int32_t audio_bitrate = kAudioBitrate;
  if (auto text = parsed.value("audio-bitrate")) {
    const auto value = parse_aac_bitrate("audio-bitrate", *text);
    if (!value) return kExitUsage;
    audio_bitrate = *value;
  }
  // --audio-bitrate alone is refused as well, since a raw video stream has no place for sound.
  if ((audio_path || parsed.has("audio-bitrate")) && output.container == VideoContainer::kAnnexB) {
    error("--audio needs a container to share: OUT must be .mp4, .mkv or .ts, not " + out_path);
    return kExitUsage;
  }
  // This has to come before anything makes the library list its encoders, or the switch would be
  // read too late.
  if (options.software && !switch_off_hardware_encoders()) return kExitFailure;
  auto raw_format = parse_raw_format(parsed);
  if (!raw_format) return kExitUsage;
  std::optional<VideoFormat> raw;
  // raw_format always holds something, defaults included, so it is passed on as the raw picture
  // format only when --size was really given.
  if (parsed.has("size")) raw = raw_format;
  auto source = VideoSource::open(in_path, raw, layout);
  if (!source) return kExitFailure;
  // Guarded by the option for the same reason: without the check, a default rate would replace the
  // one a Y4M header names.
  if (parsed.has("fps")) source->set_frame_rate(raw_format->fps_num, raw_format->fps_den);
  const auto plan = plan_colour(*source, options.input, colour_request);
  if (!plan) return kExitUsage;
  // Set before encode_to starts pulling frames, so that the first picture is already converted
  // with the planned colour.
  source->set_colour(plan->conversion);
  std::optional<WavAsAac> audio;
  if (audio_path) {
    // Sound is encoded in full before OUT is opened, so a bad WAV ends the command without
    // touching the output.
    audio = encode_wav_to_aac(*audio_path, audio_bitrate, "encode-video --audio", "encoding audio");
    if (!audio) return kExitFailure;
  }
  EncodeSummary summary;
  if (!encode_to(*source, out_path, output.container, *plan, options, audio ? &*audio : nullptr,
                 summary, true))
    return kExitFailure;
  print_input(stdout, *source, *plan, summary);
  summary.print(stdout);
  if (audio) print_audio(stdout, *audio_path, *audio, audio_bitrate);
  return kExitOk;
}

// Building this constant registers the command during static initialisation, so nothing here calls
// run_encode_video directly. The names IN and OUT match the order in which it reads its positional
// arguments.
const Registrar kEncodeVideo(Command{
    "encode-video",
    {"IN", "OUT"},
    "encodes Y4M, raw YUV or a PNG sequence to H.264 or HEVC, as Annex B or in MP4, Matroska "
    "or MPEG-TS",
    {{"codec", "h264|hevc",
      "the codec; when absent, what OUT's name says (.h265, .265, .hevc: hevc), else h264;\n"
      "a name that says the other codec is refused"},
     {"bitrate", "BPS", "the target, such as 4000000, 4000k or 4M; 4M when absent"},
     {"software", nullptr, "the software encoder, with the hardware ones hidden"},
     {"fps", "N[/D]", "the frame rate; a Y4M file names its own, 30 for the others when absent"},
     {"size", "WxH", "the picture size of raw YUV"},
     {"layout", "i420|i422|i444|nv12|p010|i420p10|i422p10|i444p10|mono",
      "the layout of raw YUV; i420 when absent (nv12 for a .nv12 name)"},
     kMatrixOption,
     kFullRangeOption,
     kLimitedRangeOption,
     {"audio", "IN.wav",
      "a WAV (mono or stereo) encoded to AAC-LC through the AAC encoder shim into the\n"
      "same file (MP4, Matroska or MPEG-TS); rates other than 44100 and 48000 Hz are\n"
      "resampled to 48000 Hz"},
     {"audio-bitrate", "BPS",
      "the AAC bitrate: 96000, 128000, 160000 or 192000 (or 96k ... 192k); 128k when absent"},
     {"input", "memory|texture|shared-nv12",
      "how frames reach the encoder: NV12 bytes (memory, also when absent), B8G8R8A8\n"
      "textures of the tool's own device converted on the encoder's GPU to BT.709 limited\n"
      "range (texture), or NV12 textures by NT handle (shared-nv12)"}},
    "IN: Y4M, told by its signature (4:2:0, 4:2:2, 4:4:4 in 8 or 10 bits, or mono; frames\n"
    "that are not 8-bit 4:2:0 are converted to it and the summary says so), raw YUV (--size,\n"
    "--layout), or a PNG sequence (a name with a %d, such as f_%04d.png, counted from 0 or 1;\n"
    "any kind of PNG). \"-\" reads Y4M or raw YUV from standard input.\n"
    "OUT: Annex B (.h264, .264, .avc, .h265, .265, .hevc, or a name the extension table does\n"
    "not know; \"-\" writes it to standard output), MP4 (.mp4, .m4v, .mov), Matroska (.mkv) or "
    "MPEG-TS (.ts) with the\n"
    "frame rate, the pixel aspect and the colour description.\n"
    "Sizes: 4:2:0 streams have even sizes; an odd width or height is coded one larger, the\n"
    "last column or row repeated, and the summary says so.\n"
    "Colour: PNG pictures are converted with --matrix and the range options, else the tool's\n"
    "default (BT.601 up to 576 lines, BT.709 above, limited range); YUV frames pass as they\n"
    "are, described by --matrix and the range options or Y4M's XCOLORRANGE. What is known is\n"
    "written into the stream's VUI and the container, and the summary names it.\n"
    "The summary gives the input, the size and colour, the encoder, the packets and the key\n"
    "frames.",
    run_encode_video,
    1});

// Demo: our own moving picture through both codecs, the odd size included;
// ffprobe counts the frames when it is there.
int probe_frame_count(const std::string &path) {
  // ffprobe prints the fields in its own order, not the one requested, so the row is width,
  // height, frames, such as "322,242,30". The result is -1 when the program cannot be run or the
  // row does not parse, and callers take that as no verdict.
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

// Decodes the stream with ffmpeg and says how many frames show their own
// source picture; false when any does not (nothing is judged without ffmpeg).
bool report_frame_match(const std::string &encoded, const std::string &source, int frames) {
  // match_decoded_frames gives no result when the comparison could not be made, and that passes.
  const std::optional<FrameMatch> match = match_decoded_frames(encoded, source);
  if (!match) return true;
  std::printf(
      "   decoded by ffmpeg: %d of %d frames match their source (nearer to their own "
      "picture than to any other), worst luma PSNR %.1f dB\n",
      match->matched, frames, match->worst_luma_psnr);
  // Both counts must agree: 31 decoded frames of which 30 match would still fail, because the
  // stream then holds a picture too many.
  return match->decoded == frames && match->matched == frames;
}

// Returns 0 on success and 1 on failure. It shares plan_colour and encode_to with the command but
// skips option parsing, so the colour request is empty and only the input and the route decide.
int demo_encode(const DemoContext &context, int32_t codec, int width, int height,
                InputRoute input = InputRoute::kMemory) {
  const int kFrames = 30;
  VideoFormat format{width, height, 30, 1};
  std::string y4m = context.scratch_dir + "/moving_" + std::to_string(width) + "x" +
                    std::to_string(height) + ".y4m";
  // The route is part of the output's name, so the memory and texture demos at 320x240 keep
  // separate streams. The source's name carries only the size, and both write the same moving
  // picture there.
  std::string out = context.scratch_dir + "/moving_" + std::to_string(width) + "x" +
                    std::to_string(height) + "_" + input_route_name(input) +
                    (codec == 1 ? ".hevc" : ".h264");
  if (!write_synthetic_y4m(y4m, format, kFrames)) return 1;
  auto source = VideoSource::open(y4m, std::nullopt, std::nullopt);
  if (!source) return 1;
  EncodeOptions options;
  options.codec = codec;
  options.bitrate = 1000000;
  options.input = input;
  const auto plan = plan_colour(*source, input, {});
  if (!plan) return 1;
  source->set_colour(plan->conversion);
  EncodeSummary summary;
  const VideoContainer container = VideoContainer::kAnnexB;
  if (!encode_to(*source, out, container, *plan, options, nullptr, summary, false)) return 1;
  print_input(stdout, *source, *plan, summary, "   ");
  summary.print(stdout, "   ");
  int frames = probe_frame_count(out);
  // Only a real count can fail the demo; -1 passes, so machines without ffprobe still rely on the
  // checks below.
  if (frames >= 0 && frames != kFrames) {
    std::printf("   expected %d frames\n", kFrames);
    return 1;
  }
  if (!report_frame_match(out, y4m, kFrames)) return 1;
  // This check needs no outside tool: the encoder must have produced exactly one packet for each
  // of the 30 frames.
  return summary.packet_sizes.size() == static_cast<size_t>(kFrames) ? 0 : 1;
}

// The software fallback, through the command itself: the switch that hides
// the hardware encoders is read when the library loads.
int demo_software(const DemoContext &context) {
  // The command runs in a child process, so the environment variable that --software sets stays
  // there and cannot hide the hardware encoders from other demos in this process.
  VideoFormat format{320, 240, 30, 1};
  std::string y4m = context.scratch_dir + "/software.y4m";
  std::string out = context.scratch_dir + "/software.h264";
  if (!write_synthetic_y4m(y4m, format, 30)) return 1;
  const std::optional<std::string> self = this_program_path();
  if (!self) return 1;
  std::string why;
  // The arguments go through the command's own parser, so this also exercises "1M" as a bitrate
  // and the .h264 name as the choice of codec.
  const std::optional<std::string> output =
      run_program({*self, "encode-video", y4m, out, "--software", "--bitrate", "1M"}, why);
  if (!output) {
    error("encode-video --software: " + why);
    return 1;
  }
  // Each line of the child's output is printed indented. With no newline left, find gives npos and
  // std::min cuts it to the end, so for "a\nb" the positions are 0, 2 and then 4, which stops the
  // loop.
  for (size_t at = 0, end; at < output->size(); at = end + 1) {
    end = std::min(output->find('\n', at), output->size());
    std::printf("   %s\n", output->substr(at, end - at).c_str());
  }
  // The child's summary has to name the software encoder; a good stream made by a hardware encoder
  // would still fail here.
  if (output->find("(software, no device)") == std::string::npos) return 1;
  int frames = probe_frame_count(out);
  // A negative count means ffprobe gave no answer, and that is accepted.
  return frames < 0 || frames == 30 ? 0 : 1;
}

// Codec 0 is H.264 and 1 is HEVC, matching the suffix that demo_encode picks.
const Registrar kDemoH264({31, "video encoder: H.264 320x240",
                           [](const DemoContext &c) { return demo_encode(c, 0, 320, 240); }});
// The odd size takes the path where encode_to rounds up and print_input reports the repeated
// column and row.
const Registrar kDemoHevc({32, "video encoder: HEVC 321x241 (odd size: coded as 322x242)",
                           [](const DemoContext &c) { return demo_encode(c, 1, 321, 241); }});
const Registrar kDemoSoftware({33, "video encoder: software fallback (encode-video --software)",
                               demo_software});
// The Y4M source is YUV, so this takes the branch of plan_colour that reads frames into RGB with
// matrix 1 before the GPU converts them back.
const Registrar kDemoTexture(
    {34, "video encoder: H.264 320x240 from B8G8R8A8 textures (GPU conversion)",
     [](const DemoContext &c) { return demo_encode(c, 0, 320, 240, InputRoute::kTexture); }});

}  // namespace
}  // namespace quorix::cli
