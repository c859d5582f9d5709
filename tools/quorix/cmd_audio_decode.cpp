// quorix decode-audio IN OUT.wav [--stream [--chunk N] [--seek FRAME]]
#include <cstdint>
#include <cstdio>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "wav.h"

namespace quorix::cli {
namespace {

int run_decode_audio(const Args &args) {
  const auto parsed = parse_args(args, {"chunk", "seek"}, {"stream"});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("decode-audio wants IN and OUT.wav (try quorix --help)");
    return kExitUsage;
  }
  StreamOptions stream;
  stream.enabled = parsed->has("stream");
  if (!stream.enabled && (parsed->has("chunk") || parsed->has("seek"))) {
    error("--chunk and --seek go with --stream");
    return kExitUsage;
  }
  if (const auto text = parsed->value("chunk")) {
    const auto chunk = parse_int("chunk", *text);
    if (!chunk) return kExitUsage;
    if (*chunk < 1 || *chunk > (1 << 20)) {
      error("--chunk wants 1 to 1048576 frames");
      return kExitUsage;
    }
    stream.chunk_frames = static_cast<int32_t>(*chunk);
  }
  if (const auto text = parsed->value("seek")) {
    stream.seek_frame = parse_int("seek", *text);
    if (!stream.seek_frame) return kExitUsage;
  }
  const std::string &in = parsed->positional[0];
  const std::string &out = parsed->positional[1];
  std::vector<uint8_t> bytes;
  // One byte more than the library takes, so that a larger file is told
  // apart without being read whole.
  if (!read_file(in, bytes, size_t{INT32_MAX} + 1)) return kExitFailure;
  const AudioFileFormat format = detect_audio_format(bytes);
  DecodedAudio audio;
  if (!decode_audio(bytes, format, stream, audio, in)) return kExitFailure;

  std::printf("format: %s\n", audio_format_name(format));
  std::printf("channels: %d\n", audio.channels);
  std::printf("sample rate: %d\n", audio.sample_rate);
  if (stream.enabled) {
    std::printf("stream total: %llu\n", static_cast<unsigned long long>(audio.stream_total));
    if (stream.seek_frame)
      std::printf("seek to %lld: %s\n", static_cast<long long>(*stream.seek_frame),
                  audio.seek_ok ? "ok" : "failed");
  }
  std::printf("frames: %lld\n", static_cast<long long>(audio.frames()));
  if (!write_wav(out, audio.samples.data(), audio.frames(), audio.channels, audio.sample_rate,
                 WavSampleFormat::kFloat32))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV)\n", out.c_str());
  return kExitOk;
}

const Registrar kDecodeAudio(Command{
    "decode-audio", "IN OUT.wav [--stream [--chunk N] [--seek FRAME]]",
    "decodes MP3, FLAC, Ogg FLAC or Ogg Vorbis (told from the content) to a 32-bit float WAV, "
    "in one call or through the stream exports",
    run_decode_audio});

}  // namespace
}  // namespace quorix::cli
