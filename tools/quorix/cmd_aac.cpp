// quorix aac-encode IN.wav OUT [--bitrate BPS]
// quorix aac-decode IN OUT.wav
// and the AAC lines of `quorix probe`.
#include "cmd_aac.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "aac_files.h"
#include "aac_from_wav.h"
#include "aac_session.h"
#include "cli_util.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "quorix_codecs.h"
#include "wav.h"
#include "wav_channels.h"

namespace quorix::cli {
namespace {

// Used both as the rate when --bitrate is absent and as the rate report_aac_shims asks for. The
// help text ("128k when absent") and the probe's "128 kb/s" lines spell the number out, so they
// have to change with it.
constexpr int32_t kDefaultBitrate = 128000;

// Arguments are judged first, then the whole WAV is encoded in memory, and only then is OUT
// written, so a bad bitrate or an input that fails to encode ends the run before this function
// writes a file.
int run_aac_encode(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  if (output_is_an_input("aac-encode", out_path, {in_path})) return kExitUsage;
  // Standard output can take ADTS only: MP4 writes its index at the end.
  const FileKind out_kind = is_standard_stream(out_path) ? FileKind::kAdts : file_kind_of(out_path);
  const bool adts = out_kind == FileKind::kAdts;
  // Any name that maps to neither ADTS nor MP4 stops here, so below this point !adts means MP4.
  if (!adts && out_kind != FileKind::kMp4) {
    error("aac-encode writes MP4 (" + extensions_of(FileKind::kMp4) + ") or ADTS (" +
          extensions_of(FileKind::kAdts) + "), not " + out_path);
    return kExitUsage;
  }
  int32_t bitrate = kDefaultBitrate;
  if (const auto text = parsed.value("bitrate")) {
    const auto value = parse_aac_bitrate("bitrate", *text);
    if (!value) return kExitUsage;
    bitrate = *value;
  }
  // The whole track comes back at once. When the input was resampled, its sample_rate is the rate
  // given to the encoder and input_rate that of the file, and the figures below use the former.
  std::optional<WavAsAac> encoded = encode_wav_to_aac(in_path, bitrate, "aac-encode", "encoding");
  if (!encoded) return kExitFailure;
  if (encoded->resampled())
    std::printf("resampling %d Hz to %d Hz (the AAC encoder takes 44100 or 48000 Hz)\n",
                encoded->input_rate, encoded->sample_rate);
  const AacTrack *track = &encoded->track;
  const int64_t frames = encoded->frames;
  const int32_t rate = encoded->sample_rate;
  // Only the MP4 writer is given the frame count, because the last access unit is filled up to
  // 1024 frames and the true length has to be recorded beside it. ADTS has no place for it.
  const bool written = adts ? write_adts(out_path, *track) : write_mp4(out_path, *track, frames);
  if (!written) return kExitFailure;
  // Counts the access units alone, without ADTS headers or MP4 boxes, so the bitrate printed is
  // the codec's and not the file's: 160000 bytes over 10 s give 160000 * 8 / 10 / 1000 = 128.0
  // kb/s.
  int64_t bytes = 0;
  for (const auto &unit : track->units) bytes += static_cast<int64_t>(unit.size());
  const double seconds = static_cast<double>(frames) / rate;
  std::printf("input: %s, %d Hz, %s (%.2f s)\n", plural(encoded->channels, "channel").c_str(), rate,
              plural(frames, "frame").c_str(), seconds);
  std::printf("units: %s of 1024 frames, %s\n",
              plural(static_cast<int64_t>(track->units.size()), "access unit").c_str(),
              plural(bytes, "byte").c_str());
  // An input of no frames makes seconds 0, and the test prints 0.0 instead of dividing by it.
  std::printf("bitrate: asked %d b/s, reached %.1f kb/s\n", bitrate,
              seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1000 : 0.0);
  std::printf("delay: %s of priming%s\n", plural(track->skip_start, "frame").c_str(),
              adts ? " (ADTS cannot record it)" : ", recorded in the MP4 edit list");
  std::printf("wrote %s (%s)\n", output_label(out_path).c_str(), adts ? "ADTS" : "MP4");
  return kExitOk;
}

// Reads the track, decodes it whole, prints the summary and writes the WAV last, so OUT is not
// written by this function when reading or decoding fails.
int run_aac_decode(const ParsedArgs &parsed) {
  const std::string &in_path = parsed.positional[0];
  const std::string &out_path = parsed.positional[1];
  if (output_is_an_input("aac-decode", out_path, {in_path}) ||
      !output_name_fits("aac-decode", out_path, FileKind::kWav))
    return kExitUsage;
  // The libav log level is global to the process; from here on its warnings are dropped and only
  // errors are printed.
  av_log_set_level(AV_LOG_ERROR);
  AacTrack track;
  if (!read_aac_file(in_path, track)) return kExitFailure;
  // Declared outside the block so that the result outlives the progress display, which is
  // destroyed before any error or summary line is printed.
  std::optional<DecodedAac> decoded;
  {
    // Seconds of audio by the core's rate: 1024 samples a unit.
    const std::optional<AscFields> fields = parse_asc(track.asc);
    // With HE-AAC the core runs at half the output rate, so the choice of rate matters: 1000 units
    // at a 24000 Hz core are 1024000 / 24000 = 42.7 s, but would show as 21.3 s at 48000 Hz. The
    // track's own rate serves when the configuration cannot be parsed or gives no rate.
    Progress progress = Progress::seconds(
        "decoding", static_cast<int64_t>(track.units.size()) * 1024,
        fields && fields->sample_rate > 0 ? fields->sample_rate : track.sample_rate);
    decoded = decode_through_shim(track, &progress);
  }
  if (!decoded) return kExitFailure;
  // A decoder that ran without failing may still have produced nothing. This has to be caught
  // before the divisions by the decoded rate and before write_wav.
  if (decoded->channels == 0) {
    error(in_path + ": no audio came out of the decoder");
    return kExitFailure;
  }
  // Framing and container are separate C strings, compared by content. A bare ADTS file has "ADTS"
  // in both and gets no suffix; ADTS framing within another container prints "(ADTS inside)".
  const bool in_adts = std::strcmp(track.framing, "ADTS") == 0;
  std::printf("input: %s%s, %s, AudioSpecificConfig %zu B%s, %d Hz, %s declared\n", track.container,
              in_adts && std::strcmp(track.container, "ADTS") != 0 ? " (ADTS inside)" : "",
              plural(static_cast<int64_t>(track.units.size()), "access unit").c_str(),
              track.asc.size(), in_adts ? " (from the ADTS header)" : "", track.sample_rate,
              plural(track.channels, "channel").c_str());
  // These figures come from the decoder and may differ from the declared ones above: HE-AAC can
  // double the rate, and HE-AACv2 can turn a mono core into stereo.
  std::printf("decoded: %s, %d Hz, %s (%.3f s)\n", plural(decoded->channels, "channel").c_str(),
              decoded->sample_rate, plural(decoded->frames(), "frame").c_str(),
              static_cast<double>(decoded->frames()) / decoded->sample_rate);
  std::printf("format changes: %d\n", decoded->format_changes);
  if (decoded->refused_units > 0)
    std::printf("damaged units skipped: %d\n", decoded->refused_units);
  // One output line built by up to three printf calls, so nothing else may print in between.
  if (decoded->trimmed_start > 0 || decoded->trimmed_end > 0) {
    std::printf("trimmed: %s of priming, %lld of padding (%s)",
                plural(decoded->trimmed_start, "frame").c_str(),
                static_cast<long long>(decoded->trimmed_end),
                track.presented_frames ? "the MP4 edit list and sample times" : "the container");
    // Trim counts are in output frames. If the track counts at 24000 Hz and the output runs at
    // 48000 Hz, 1024 track frames correspond to 2048 here, and the note explains the difference.
    if (track.trim_rate != decoded->sample_rate)
      std::printf(", counted at the output's %d Hz from the track's %d Hz", decoded->sample_rate,
                  track.trim_rate);
    std::printf("\n");
  }
  if (!write_wav(out_path, decoded->samples.data(), decoded->frames(), decoded->channels,
                 decoded->sample_rate, WavSampleFormat::kFloat32,
                 wav_channel_mask(decoded->channels, ChannelOrder::kAac)))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV)\n", output_label(out_path).c_str());
  return kExitOk;
}

// Constructing this object at start-up registers the command; the handler is reached only through
// it. The order of the two names is the order of parsed.positional, and "bitrate" must match the
// key run_aac_encode looks up.
const Registrar kAacEncode(Command{
    "aac-encode",
    {"IN.wav", "OUT"},
    "encodes a mono or stereo WAV to AAC-LC through the AAC encoder shim, as MP4 or ADTS",
    {{"bitrate", "BPS",
      "96000, 128000, 160000 or 192000 (or 96k ... 192k), the rates the encoder\n"
      "takes; 128k when absent"}},
    "IN.wav: mono or stereo, any common sample format; \"-\" reads standard input. The encoder\n"
    "takes 44100 or 48000 Hz; other rates are resampled to 48000 Hz (libswresample), and\n"
    "the summary says so.\n"
    "OUT by its name: .m4a, .mp4, .m4v, .mov write MP4, the encoder's priming recorded in an\n"
    "edit list (players trim it) and the length of the input kept; .aac, .adts write ADTS\n"
    "(which cannot record the priming); \"-\" writes ADTS to standard output.\n"
    "The summary gives the frames, the access units, the bitrate reached and the delay.",
    run_aac_encode,
    1});
const Registrar kAacDecode(Command{
    "aac-decode",
    {"IN", "OUT.wav"},
    "decodes AAC from MP4/M4A, Matroska, MPEG-TS or ADTS through the AAC decoder shim to WAV",
    {},
    "IN: ADTS (told by its sync word; \"-\" reads standard input) or a container libavformat\n"
    "reads (MP4/M4A, Matroska, MPEG-TS) with an AAC track: AAC-LC, HE-AAC or HE-AACv2.\n"
    "The container's trimming is applied: the priming at the start and the padding at the\n"
    "end (an MP4 edit list), in output samples (HE-AAC's doubled rate counted).\n"
    "OUT.wav: 32-bit float, WAV channel order and channel mask; \"-\" writes it to standard\n"
    "output. The summary gives the container, the units, the configuration, what was\n"
    "trimmed and the format changes.",
    run_aac_decode,
    1});

}  // namespace

// Tries to create a real handle of each kind, besides printing has_mft, and goes on to the encoder
// even when the decoder failed, so that one run reports both.
bool report_aac_shims() {
  std::printf("AAC decoder\n  has_mft: %d\n", quorix_shim_mfaac_dec_has_mft());
  // These bytes, the rate and channel count passed with them, and the printed label describe one
  // and the same stream and have to be changed together.
  const uint8_t stereo_48k[2] = {0x11, 0x90};
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(stereo_48k, 2, 48000, 2);
  std::printf("  create AAC-LC 48000 Hz stereo: %s\n", decoder ? "ok" : "failed");
  quorix_shim_mfaac_dec_destroy(decoder);
  std::printf("AAC encoder\n  has_mft: %d\n", quorix_shim_mfaac_enc_has_mft());
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, kDefaultBitrate);
  if (encoder) {
    uint8_t asc[64] = {};
    // The returned length bounds the loop below, so a length of zero or less prints no bytes after
    // the label.
    const int32_t length = quorix_shim_mfaac_enc_get_asc(encoder, asc, sizeof asc);
    std::printf("  create 48000 Hz stereo 128 kb/s: ok, AudioSpecificConfig");
    for (int32_t i = 0; i < length; ++i) std::printf(" %02X", asc[i]);
    std::printf("\n");
  } else {
    std::printf("  create 48000 Hz stereo 128 kb/s: failed\n");
  }
  // Reached with a null handle too when creation failed, as is the decoder's destroy above, so
  // both must accept null.
  quorix_shim_mfaac_enc_destroy(encoder);
  return decoder && encoder;
}

}  // namespace quorix::cli
