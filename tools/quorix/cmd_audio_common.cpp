/*
 * Recognises compressed audio by its leading bytes, decodes it to interleaved floats in WAV
 * channel order, and runs PCM through Opus and back to measure the loss. The detected format
 * drives the rest: it selects a table of library functions for decoding and the header parser that
 * yields the declared length. Those parsers lean on checks made during detection, so
 * declared_length must be given the format that detect_audio_format returned for the same bytes.
 * Nothing is kept between calls; library handles live and die within one function.
 */
#include "cmd_audio_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli_util.h"
#include "wav_channels.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

// Compares only when the whole text fits, so an offset past the end, such as one from an oversized
// ID3 tag, gives false and reads nothing.
bool starts_with(const std::vector<uint8_t> &bytes, size_t at, const char *text) {
  const size_t n = std::strlen(text);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, text, n) == 0;
}

// Length of an ID3v2 tag at the start (10-byte header, syncsafe size, optional footer).
size_t id3v2_length(const std::vector<uint8_t> &bytes) {
  if (!starts_with(bytes, 0, "ID3") || bytes.size() < 10) return 0;
  // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, which makes the tag 267
  // bytes with its header. The result comes from the file and may exceed its length, so users of
  // it must check bounds.
  const size_t size = (bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 |
                      (bytes[9] & 0x7F);
  return 10 + size + ((bytes[5] & 0x10) ? 10 : 0);
}

// Requires the eleven sync bits and rejects the reserved version, layer, bitrate and sample rate
// codes. FF FB 90 passes; ADTS, for instance FF F1, fails because its layer bits are zero. One
// header is enough: no second frame is looked for, and the layer may be any of the three.
bool is_mpeg_audio_header(const std::vector<uint8_t> &bytes, size_t at) {
  if (bytes.size() < at + 4) return false;
  const uint8_t b1 = bytes[at + 1], b2 = bytes[at + 2];
  return bytes[at] == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (b1 & 0x06) != 0 &&
         (b2 & 0xF0) != 0xF0 && (b2 & 0x0C) != 0x0C;
}

// The fixed bridge API of one format, with reads widened to one type.
struct Exports {
  // A negative result means the data was refused. Otherwise the samples arrive in a buffer that
  // the caller must release with quorix_sw_free.
  int32_t (*decode)(const uint8_t *, int32_t, float **, int32_t *, int32_t *);
  AudioStreamHandle *(*open)(const uint8_t *, int32_t, int32_t *, int32_t *, uint64_t *);
  int64_t (*read)(AudioStreamHandle *, float *, int32_t);
  // Success is exactly 1; decode_audio takes any other value as a failed seek.
  int32_t (*seek)(AudioStreamHandle *, int64_t);
  void (*close)(AudioStreamHandle *);
};

// Filled by position, so the entries must follow the field order of Exports. The lambda captures
// nothing, which lets it convert to a plain function pointer while widening the result of read.
const Exports kMp3Exports{quorix_mp3_decode, quorix_mp3_stream_open,
                          [](AudioStreamHandle *s, float *p, int32_t n) {
                            return static_cast<int64_t>(quorix_mp3_stream_read(s, p, n));
                          },
                          quorix_mp3_stream_seek, quorix_mp3_stream_close};
// Serves bare FLAC and FLAC in Ogg alike; decode_audio picks it for both.
const Exports kFlacExports{quorix_flac_decode, quorix_flac_stream_open,
                           [](AudioStreamHandle *s, float *p, int32_t n) {
                             return static_cast<int64_t>(quorix_flac_stream_read(s, p, n));
                           },
                           quorix_flac_stream_seek, quorix_flac_stream_close};
const Exports kVorbisExports{quorix_vorbis_decode, quorix_vorbis_stream_open,
                             [](AudioStreamHandle *s, float *p, int32_t n) {
                               return static_cast<int64_t>(quorix_vorbis_stream_read(s, p, n));
                             },
                             quorix_vorbis_stream_seek, quorix_vorbis_stream_close};

// Vorbis has its own channel order, for example left, centre, right for three channels where WAV
// has left, right, centre. Must run exactly once, on the complete samples, since a second pass
// would move the channels again.
void put_in_wav_order(AudioFileFormat format, DecodedAudio &audio) {
  const ChannelOrder order =
      format == AudioFileFormat::kVorbis ? ChannelOrder::kVorbis : ChannelOrder::kWav;
  reorder_to_wav(audio.samples, audio.channels, order);
  audio.channel_mask = wav_channel_mask(audio.channels, order);
}

// Widening to uint32_t first keeps a top byte of 0x80 or more from being shifted into the sign bit
// of an int. The caller checks that four bytes are there.
uint32_t be32(const std::vector<uint8_t> &bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// STREAMINFO starts 4 bytes after "fLaC" (its block header first); the total
// is 36 bits from its byte 13. 0 means the encoder did not know.
std::optional<DeclaredLength> flac_length(const std::vector<uint8_t> &bytes, size_t marker) {
  const size_t info = marker + 8;
  if (bytes.size() < info + 18) return std::nullopt;
  // The low four bits of byte 13 are the top of the 36-bit total, and the next four bytes are the
  // rest: 0, then 00 07 53 00, is 480000 frames, or 10 s at 48000 Hz. The widening to 64 bits must
  // come before the shift by 32.
  const int64_t total = int64_t{bytes[info + 13] & 0x0F} << 32 | be32(bytes, info + 14);
  if (total == 0) return std::nullopt;
  return DeclaredLength{total, 0, "the STREAMINFO block"};
}

// The Xing / Info header sits in the first frame after its side information.
std::optional<DeclaredLength> mp3_length(const std::vector<uint8_t> &bytes, size_t at) {
  // Reads the header without a length check, relying on is_mpeg_audio_header having accepted the
  // four bytes at this offset.
  const uint8_t b1 = bytes[at + 1], b3 = bytes[at + 3];
  const bool mpeg1 = ((b1 >> 3) & 3) == 3;
  const bool mono = (b3 >> 6) == 3;
  const size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  // A cleared protection bit means that a two-byte CRC follows the header. For MPEG-1 stereo
  // without one, the tag is at 4 + 32 = 36 bytes into the frame.
  size_t tag = at + 4 + side + ((b1 & 1) ? 0 : 2);
  if (bytes.size() < tag + 12 ||
      (!starts_with(bytes, tag, "Xing") && !starts_with(bytes, tag, "Info")))
    return std::nullopt;
  const uint32_t flags = be32(bytes, tag + 4);
  // Bit 0 says that a frame count is present. Without it there is no length to report, and the
  // fields after it would be at other offsets.
  if (!(flags & 1)) return std::nullopt;
  const int64_t frames = be32(bytes, tag + 8);
  const int64_t per_frame = mpeg1 ? 1152 : 576;
  // The optional fields are the byte count, the 100-byte seek table and the quality figure. With
  // all of them present the LAME tag begins at tag + 12 + 4 + 100 + 4 = tag + 120.
  size_t lame = tag + 12 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  if (bytes.size() >= lame + 24 && starts_with(bytes, lame, "LAME")) {
    // Two 12-bit numbers share three bytes: 24 04 80 gives a delay of 0x240 = 576 and a padding of
    // 0x480 = 1152. With 100 MPEG-1 frames the length is then 115200 - 1728 = 113472.
    const int64_t delay = bytes[lame + 21] << 4 | bytes[lame + 22] >> 4;
    const int64_t padding = (bytes[lame + 22] & 0x0F) << 8 | bytes[lame + 23];
    return DeclaredLength{frames * per_frame - delay - padding, 0, "the LAME tag"};
  }
  // Without LAME's figures the decoder's own delay is unknown: two frames' slack.
  return DeclaredLength{frames * per_frame, 2 * per_frame, "the Xing header"};
}

}  // namespace

std::optional<DeclaredLength> declared_length(const std::vector<uint8_t> &bytes,
                                              AudioFileFormat format) {
  switch (format) {
    case AudioFileFormat::kFlac:
      return flac_length(bytes, id3v2_length(bytes));
    // Reading byte 26 relies on detection having required at least 28 bytes for an Ogg file. The 9
    // is 1 + 4 + 2 + 2 for the fields ahead of the marker.
    case AudioFileFormat::kOggFlac:
      // The first packet: 0x7F "FLAC", version, header count, then "fLaC".
      return flac_length(bytes, 27 + bytes[26] + 9);
    case AudioFileFormat::kMp3:
      return mp3_length(bytes, id3v2_length(bytes));
    default:
      return std::nullopt;
  }
}

// Ogg is settled first and never falls through to the other tests. An ID3v2 tag is skipped ahead
// of both FLAC and MP3, since either may carry one.
AudioFileFormat detect_audio_format(const std::vector<uint8_t> &bytes) {
  if (starts_with(bytes, 0, "OggS") && bytes.size() >= 28) {
    // The first packet of the first page names the codec.
    const size_t packet = 27 + bytes[26];
    if (starts_with(bytes, packet, "\x01vorbis")) return AudioFileFormat::kVorbis;
    // The literal is split because F is a hexadecimal digit and would otherwise be taken into the
    // \x7f escape.
    if (starts_with(bytes, packet,
                    "\x7f"
                    "FLAC"))
      return AudioFileFormat::kOggFlac;
    if (starts_with(bytes, packet, "OpusHead")) return AudioFileFormat::kOggOpus;
    return AudioFileFormat::kUnknown;
  }
  const size_t tag = id3v2_length(bytes);
  if (starts_with(bytes, tag, "fLaC")) return AudioFileFormat::kFlac;
  if (is_mpeg_audio_header(bytes, tag)) return AudioFileFormat::kMp3;
  return AudioFileFormat::kUnknown;
}

const char *audio_format_name(AudioFileFormat format) {
  switch (format) {
    case AudioFileFormat::kMp3:
      return "MP3";
    case AudioFileFormat::kFlac:
      return "FLAC";
    case AudioFileFormat::kOggFlac:
      return "Ogg FLAC";
    case AudioFileFormat::kVorbis:
      return "Ogg Vorbis";
    case AudioFileFormat::kOggOpus:
      return "Ogg Opus";
    default:
      return "unknown";
  }
}

// Decodes in one call or, with stream.enabled, chunk by chunk. Pass a fresh DecodedAudio: the
// stream path appends to its samples, while the one-call path replaces them.
bool decode_audio(const std::vector<uint8_t> &bytes, AudioFileFormat format,
                  const StreamOptions &stream, DecodedAudio &out, const std::string &label) {
  // Ogg Opus is recognised but has no table here, so it ends in the error below, which can at
  // least name the format.
  const Exports *api = format == AudioFileFormat::kMp3      ? &kMp3Exports
                       : format == AudioFileFormat::kVorbis ? &kVorbisExports
                       : format == AudioFileFormat::kFlac || format == AudioFileFormat::kOggFlac
                           ? &kFlacExports
                           : nullptr;
  if (!api) {
    error(label + ": unsupported audio format (" + audio_format_name(format) +
          "); decode-audio reads MP3, FLAC, Ogg FLAC and Ogg Vorbis");
    return false;
  }
  // The exports take the length as int32_t, so this has to come before the cast below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    error(label + ": too large (the library takes files up to 2 GiB)");
    return false;
  }
  const auto length = static_cast<int32_t>(bytes.size());
  if (!stream.enabled) {
    float *pcm = nullptr;
    const int32_t frames = api->decode(bytes.data(), length, &pcm, &out.channels, &out.sample_rate);
    if (frames < 0) {
      error(label + ": the " + audio_format_name(format) + " decoder refused the data");
      return false;
    }
    // The samples are copied out before the library's buffer is released. The cast makes the
    // product of frames and channels a size_t, which 32-bit arithmetic could overflow.
    out.samples.assign(pcm, pcm + static_cast<size_t>(frames) * out.channels);
    quorix_sw_free(pcm);
    put_in_wav_order(format, out);
    return true;
  }
  AudioStreamHandle *handle =
      api->open(bytes.data(), length, &out.channels, &out.sample_rate, &out.stream_total);
  if (!handle) {
    error(label + ": the " + audio_format_name(format) + " decoder refused the data");
    return false;
  }
  // Closes the stream on every way out from here, including the return after a failed seek.
  const std::unique_ptr<AudioStreamHandle, void (*)(AudioStreamHandle *)> owned(handle, api->close);
  if (stream.seek_frame && api->seek(handle, *stream.seek_frame) != 1) {
    out.seek_ok = false;
    error(label + ": cannot seek to frame " + std::to_string(*stream.seek_frame) +
          (out.stream_total > 0
               ? " (the stream has " + std::to_string(out.stream_total) + " frames)"
               : std::string()));
    return false;
  }
  const int64_t start = stream.seek_frame.value_or(0);
  std::vector<float> chunk(static_cast<size_t>(stream.chunk_frames) * out.channels);
  Progress progress =
      Progress::seconds("decoding", static_cast<int64_t>(out.stream_total), out.sample_rate);
  // A read counts frames, not samples: 100 stereo frames append 200 floats. Zero or a negative
  // result ends the loop and keeps what was decoded so far, which is why run_decode_audio compares
  // the length with the declared one afterwards.
  for (int64_t got; (got = api->read(handle, chunk.data(), stream.chunk_frames)) > 0;) {
    out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + got * out.channels);
    progress.update(start + out.frames());
  }
  put_in_wav_order(format, out);
  return true;
}

std::optional<OpusRoundTrip> opus_round_trip(const std::vector<float> &input, int32_t channels,
                                             int32_t sample_rate, int32_t bitrate,
                                             int32_t application) {
  // The destructor frees both handles on each return, even if only one was created, so both
  // destroy functions must accept null.
  struct Handles {
    OpusEncoderHandle *encoder = nullptr;
    OpusDecoderHandle *decoder = nullptr;
    ~Handles() {
      quorix_opus_enc_destroy(encoder);
      quorix_opus_destroy(decoder);
    }
  } handles;
  handles.encoder = quorix_opus_enc_create(sample_rate, channels, bitrate, application);
  handles.decoder = quorix_opus_create(sample_rate, channels);
  if (!handles.encoder || !handles.decoder) {
    error("Opus takes 1 or 2 channels at 8000, 12000, 16000, 24000 or 48000 Hz, not " +
          std::to_string(channels) + " channels at " + std::to_string(sample_rate) + " Hz");
    return std::nullopt;
  }
  OpusRoundTrip result;
  result.lookahead = quorix_opus_enc_lookahead(handles.encoder);
  // Divides evenly at each rate named in the error above: 160 samples at 8000 Hz up to 960 at
  // 48000 Hz.
  const int32_t frame = sample_rate / 50;  // 20 ms
  const int64_t frames = static_cast<int64_t>(input.size()) / channels;
  // Enough whole frames to carry the input and the lookahead, the rest silence.
  const int64_t needed = frames + result.lookahead;
  // Rounds up to whole frames. With 48000 input frames and a lookahead of, say, 312, 48312 becomes
  // 51 * 960 = 48960. An empty input with that lookahead still makes one packet.
  const int64_t padded = (needed + frame - 1) / frame * frame;
  std::vector<float> source(static_cast<size_t>(padded) * channels, 0.0f);
  std::copy(input.begin(), input.begin() + frames * channels, source.begin());
  std::vector<float> decoded(static_cast<size_t>(padded) * channels);
  std::vector<uint8_t> packet(4000);
  Progress progress = Progress::seconds("opus", padded, sample_rate);
  // Encoder and decoder both carry state from frame to frame, so packets must be decoded in order
  // and none left out.
  for (int64_t at = 0; at < padded; at += frame) {
    const int32_t size = quorix_opus_enc_encode(handles.encoder, &source[at * channels], frame,
                                                packet.data(), static_cast<int32_t>(packet.size()));
    if (size < 0) {
      error("Opus encoding failed with code " + std::to_string(size));
      return std::nullopt;
    }
    const int32_t got =
        quorix_opus_decode(handles.decoder, packet.data(), size, &decoded[at * channels], frame);
    // A short result would leave a gap, because each packet's output goes to the same offset as
    // its source.
    if (got != frame) {
      error("Opus decoding failed with code " + std::to_string(got));
      return std::nullopt;
    }
    ++result.packets;
    result.bytes += size;
    progress.update(at + frame);
  }
  // Divides by the padded duration, since the bytes cover the padding too: 51 packets of 320 bytes
  // at 48000 Hz give 16320 * 8 * 48000 / 48960 = 128000 b/s.
  result.bits_per_second = result.bytes * 8.0 * sample_rate / static_cast<double>(padded);
  // Dropping the lookahead lines the output up with the input. The end of the range stays within
  // the buffer because padded is at least frames + lookahead.
  result.output.assign(decoded.begin() + result.lookahead * channels,
                       decoded.begin() + (result.lookahead + frames) * channels);
  result.snr_db = snr_db(input, result.output);
  return result;
}

// A signal energy of 1 with an error energy of 0.01 gives 20 dB. No error at all, which includes
// an empty reference, gives infinity, and an output that is entirely missing gives 0 dB for a
// reference that is not silent.
double snr_db(const std::vector<float> &reference, const std::vector<float> &output) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double e = (i < output.size() ? output[i] : 0.0f) - reference[i];
    signal += double{reference[i]} * reference[i];
    noise += e * e;
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : INFINITY;
}

}  // namespace quorix::cli
