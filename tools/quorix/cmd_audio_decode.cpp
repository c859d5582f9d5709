// quorix decode-audio IN OUT.wav [--stream] [--chunk N] [--seek FRAME]
#include <cstdint>
#include <cstdio>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "wav.h"

namespace quorix::cli {
namespace {

// A file cut short decodes to what it holds; its header says how much more
// there was. Returns false when none of what it declares could be decoded.
bool report_missing(const std::string &in, const std::vector<uint8_t> &bytes,
                    AudioFileFormat format, const DecodedAudio &audio, int64_t skipped) {
  // Formats without a declared length, such as Vorbis, have nothing to compare with and pass.
  const std::optional<DeclaredLength> declared = declared_length(bytes, format);
  if (!declared) return true;
  // Frames passed over by a seek are not missing: 480000 declared, 100000 skipped and 300000
  // decoded leave 80000. More audio than declared makes this negative, which passes below.
  const int64_t missing = declared->frames - skipped - audio.frames();
  if (missing <= declared->tolerance) return true;
  char text[256];
  // Only a decode from the very start that gave nothing counts as a failure. After a seek, an
  // empty result falls through to the message below and the job goes on.
  if (audio.frames() == 0 && skipped == 0) {
    std::snprintf(text, sizeof text, "no audio could be decoded from %s (%s gives %lld frames)",
                  in.c_str(), declared->source, static_cast<long long>(declared->frames));
    error(text);
    return false;
  }
  std::snprintf(text, sizeof text,
                "%s is cut short: %s gives %lld frames (%.3f s); %lld frames (%.3f s) are missing",
                in.c_str(), declared->source, static_cast<long long>(declared->frames),
                static_cast<double>(declared->frames) / audio.sample_rate,
                static_cast<long long>(missing), static_cast<double>(missing) / audio.sample_rate);
  // Printed as an error, yet the result is true, so the caller still writes the part that was
  // decoded.
  error(text);
  return true;
}

// All options and both names are checked before the input is read, so a usage error costs no
// decoding. OUT is written last.
int run_decode_audio(const ParsedArgs &parsed) {
  StreamOptions stream;
  stream.enabled = parsed.has("stream");
  if (!stream.enabled && (parsed.has("chunk") || parsed.has("seek"))) {
    error("--chunk and --seek go with --stream");
    return kExitUsage;
  }
  if (const auto text = parsed.value("chunk")) {
    const auto chunk = parse_int("chunk", *text);
    if (!chunk) return kExitUsage;
    // The range is checked on the parsed value before it is narrowed to int32_t. It also bounds
    // the read buffer, which holds chunk * channels floats: 1048576 stereo frames take 8 MiB.
    if (*chunk < 1 || *chunk > (1 << 20)) {
      error("--chunk wants 1 to 1048576 frames");
      return kExitUsage;
    }
    stream.chunk_frames = static_cast<int32_t>(*chunk);
  }
  if (const auto text = parsed.value("seek")) {
    // An unparsable number leaves the optional empty, which is caught on the next line. Only
    // negative frames are refused here; the end of the stream is unknown until it is opened, so
    // decode_audio reports a seek that fails.
    stream.seek_frame = parse_int("seek", *text);
    if (!stream.seek_frame) return kExitUsage;
    if (*stream.seek_frame < 0) {
      error("--seek wants a frame of 0 or more, not " + *text);
      return kExitUsage;
    }
  }
  const std::string &in = parsed.positional[0];
  const std::string &out = parsed.positional[1];
  if (output_is_an_input("decode-audio", out, {in}) ||
      !output_name_fits("decode-audio", out, FileKind::kWav))
    return kExitUsage;
  std::vector<uint8_t> bytes;
  // One byte more than the library takes, so that a larger file is told
  // apart without being read whole.
  if (!read_file(in, bytes, size_t{INT32_MAX} + 1)) return kExitFailure;
  // Caught here so that the message says the input is empty and not that its format is
  // unsupported.
  if (bytes.empty()) {
    error(in + " is empty");
    return kExitFailure;
  }
  const AudioFileFormat format = detect_audio_format(bytes);
  DecodedAudio audio;
  if (!decode_audio(bytes, format, stream, audio, in)) return kExitFailure;

  std::printf("format: %s\n", audio_format_name(format));
  std::printf("channels: %d\n", audio.channels);
  std::printf("sample rate: %d\n", audio.sample_rate);
  if (stream.enabled) {
    std::printf("stream total: %llu\n", static_cast<unsigned long long>(audio.stream_total));
    if (stream.seek_frame)
      std::printf("seek to %lld: ok\n", static_cast<long long>(*stream.seek_frame));
  }
  std::printf("frames: %lld\n", static_cast<long long>(audio.frames()));
  std::printf("duration: %.3f s\n", static_cast<double>(audio.frames()) / audio.sample_rate);
  // Comes before write_wav, so an input from which nothing could be decoded leaves no WAV written
  // by this command. The seek position goes along so that skipped frames are not counted as lost.
  if (!report_missing(in, bytes, format, audio, stream.seek_frame.value_or(0))) return kExitFailure;
  // The mask was set by decode_audio together with the reordering of the channels, so the two must
  // be passed on as a pair.
  if (!write_wav(out, audio.samples.data(), audio.frames(), audio.channels, audio.sample_rate,
                 WavSampleFormat::kFloat32, audio.channel_mask))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV)\n", output_label(out).c_str());
  return kExitOk;
}

// Constructing this object registers the command. A null value name marks --stream as a plain
// flag, which the handler reads with has(), while --chunk and --seek carry text read with value().
// The limits in these help lines repeat those checked in run_decode_audio and the default in
// StreamOptions, so they must be kept in step.
const Registrar kDecodeAudio(Command{
    "decode-audio",
    {"IN", "OUT.wav"},
    "decodes MP3, FLAC, Ogg FLAC or Ogg Vorbis to a 32-bit float WAV",
    {{"stream", nullptr, "decode through the stream exports instead of in one call"},
     {"chunk", "N", "with --stream: frames asked for a read, 1 to 1048576; 4096 when absent"},
     {"seek", "FRAME",
      "with --stream: seek to this frame (0 or more) before reading; a seek past\n"
      "the end fails the job"}},
    "IN is told apart by its content, whatever its name: MP3 (with or without ID3v2),\n"
    "FLAC, FLAC in Ogg, Ogg Vorbis. \"-\" reads standard input. A file cut short decodes to\n"
    "what it holds and says how much is missing by what its header declares; one of which\n"
    "nothing decodes fails.\n"
    "OUT is a WAV file (32-bit float, WAV channel order); \"-\" writes it to standard\n"
    "output, and the summary then goes to standard error.",
    run_decode_audio,
    1});

}  // namespace
}  // namespace quorix::cli
