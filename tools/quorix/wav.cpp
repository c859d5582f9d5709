/*
 * Converts between RIFF WAVE bytes and interleaved float samples. On the way in, read_wav loads a
 * file and parse_wav walks its chunks, converting each sample through sample_at; on the way out,
 * encode_wav builds the whole file in memory and write_wav stores it. A fmt chunk has to come
 * before the data chunk, since its fields decide how the data is cut into samples. The 32-bit size
 * limit is checked in write_wav alone, so a direct caller of encode_wav must keep to it.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli_util.h"

namespace quorix::cli {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The top byte is widened first because shifting it by 24 as an int could reach the sign bit.
// Bytes 44 AC 00 00 give 0xAC44, or 44100.
uint32_t le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void put16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_tag(std::vector<uint8_t> &out, const char *tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// Returns false so that a caller can set the reason and leave in one statement; a null `reason` is
// allowed.
bool fail(std::string *reason, const std::string &text) {
  if (reason) *reason = text;
  return false;
}

// Expects a format and width that parse_wav has already accepted: a float that is not 32 bits wide
// is read as 64, and an unlisted integer width as 32. Float samples are not clamped.
float sample_at(const uint8_t *p, uint16_t format, uint16_t bits) {
  if (format == kFormatFloat) {
    if (bits == 32) {
      float v;
      // Copied rather than cast, as p need not be aligned for a float.
      std::memcpy(&v, p, 4);
      return v;
    }
    double v;
    std::memcpy(&v, p, 8);
    return static_cast<float>(v);
  }
  switch (bits) {
    case 8:
      // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes 127/128.
      return (p[0] - 128) / 128.0f;
    case 16:
      return static_cast<int16_t>(le16(p)) / 32768.0f;
    case 24: {
      // The three bytes fill the top of a 32-bit word so that the shift back down carries the
      // sign: FF FF FF becomes 0xFFFFFF00, then -1.
      const int32_t v = static_cast<int32_t>(p[0] << 8 | p[1] << 16 | uint32_t{p[2]} << 24) >> 8;
      return static_cast<float>(v / 8388608.0);
    }
    default:
      return static_cast<float>(static_cast<int32_t>(le32(p)) / 2147483648.0);
  }
}

}  // namespace

// Stops at the first data chunk and ignores what follows it. `audio` is assigned only after all
// checks pass, so a failure leaves it as it was.
bool parse_wav(const std::vector<uint8_t> &bytes, WavAudio &audio, std::string *reason) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return fail(reason, "not a RIFF WAVE file");
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  bool have_format = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint8_t *chunk = bytes.data() + at;
    const uint32_t size = le32(chunk + 4);
    const size_t body = at + 8;
    // A streamed WAV may carry a data size larger than the file: take what is there.
    const size_t available = std::min<size_t>(size, bytes.size() - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (available < 16) return fail(reason, "short fmt chunk");
      format = le16(bytes.data() + body);
      channels = le16(bytes.data() + body + 2);
      rate = le32(bytes.data() + body + 4);
      bits = le16(bytes.data() + body + 14);
      if (format == kFormatExtensible) {
        // The sub-format code sits at offset 24 and takes two bytes, hence 26. It replaces the
        // extensible code, so the checks below see plain PCM or float.
        if (available < 26) return fail(reason, "short extensible fmt chunk");
        format = le16(bytes.data() + body + 24);  // first two bytes of the sub-format GUID
      }
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail(reason, "data before fmt");
      const bool integer =
          format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool floating = format == kFormatFloat && (bits == 32 || bits == 64);
      if (!integer && !floating)
        return fail(reason, "unsupported sample format (" + std::to_string(format) + ", " +
                                std::to_string(bits) + " bits)");
      // A zero channel count would make frame_bytes zero and the division below invalid; the rate
      // bound also keeps the cast to int32_t in range.
      if (channels == 0 || rate == 0 || rate > 1000000)
        return fail(reason, "bad channel count or sample rate");
      const size_t frame_bytes = size_t{channels} * (bits / 8);
      // Rounds down, dropping an incomplete last frame: 10 bytes of 16-bit stereo hold 2 frames of
      // 4 bytes, and 2 bytes are left out.
      const size_t frames = available / frame_bytes;
      audio.channels = channels;
      audio.sample_rate = static_cast<int32_t>(rate);
      audio.samples.resize(frames * channels);
      for (size_t i = 0; i < audio.samples.size(); ++i)
        audio.samples[i] = sample_at(bytes.data() + body + i * (bits / 8), format, bits);
      return true;
    }
    // Chunks are padded to an even length, so a body of 5 bytes puts the next chunk 6 bytes on.
    // The declared size is used, so a chunk running past the end also ends the loop.
    at = body + size + (size & 1);
    if (at < body) break;  // size wrapped
  }
  return fail(reason, "no data chunk");
}

bool read_wav(const std::string &path, WavAudio &audio) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return false;
  std::string reason;
  if (parse_wav(bytes, audio, &reason)) return true;
  error(path + ": " + reason);
  return false;
}

// Sizes are written ahead of the bytes they count, so fmt_size and the RIFF size must change
// together with the fields pushed below.
std::vector<uint8_t> encode_wav(const float *samples, int64_t frames, int32_t channels,
                                int32_t sample_rate, WavSampleFormat format,
                                uint32_t channel_mask) {
  const bool is_float = format == WavSampleFormat::kFloat32;
  const uint16_t bytes_per_sample = is_float ? 4 : 2;
  const uint16_t code = is_float ? kFormatFloat : kFormatPcm;
  // More than two channels need their positions: WAVE_FORMAT_EXTENSIBLE.
  const bool extensible = channels > 2;
  // 16 bytes of basic fields, plus 2 for the extension's size, plus 22 for the extension itself.
  const uint32_t fmt_size = extensible ? 40 : is_float ? 18 : 16;
  const uint64_t count = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
  const auto data_size = static_cast<uint32_t>(count * bytes_per_sample);
  std::vector<uint8_t> out;
  // 80 is the largest header: 12 for RIFF, 48 for fmt, 12 for fact and 8 for the data header.
  out.reserve(80 + data_size);
  put_tag(out, "RIFF");
  // Counts everything after this field. 100 frames of 16-bit stereo give 4 + 24 + 0 + 8 + 400 =
  // 436, in a file of 444 bytes.
  put32(out, 4 + (8 + fmt_size) + (is_float ? 12 : 0) + 8 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, fmt_size);
  put16(out, extensible ? kFormatExtensible : code);
  put16(out, static_cast<uint16_t>(channels));
  put32(out, static_cast<uint32_t>(sample_rate));
  put32(out, static_cast<uint32_t>(sample_rate) * channels * bytes_per_sample);
  put16(out, static_cast<uint16_t>(channels * bytes_per_sample));
  put16(out, static_cast<uint16_t>(8 * bytes_per_sample));
  if (extensible) {
    put16(out, 22);                                           // the extension's size
    put16(out, static_cast<uint16_t>(8 * bytes_per_sample));  // valid bits
    put32(out, channel_mask);
    // The sub-format GUID: the format code, then KSDATAFORMAT_SUBTYPE's tail.
    put16(out, code);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + sizeof tail);
  } else if (is_float) {
    put16(out, 0);  // no extension
  }
  if (is_float) {
    put_tag(out, "fact");
    put32(out, 4);
    put32(out, static_cast<uint32_t>(frames));
  }
  // No pad byte is needed after the data, as samples of 2 or 4 bytes always add up to an even
  // size.
  put_tag(out, "data");
  put32(out, data_size);
  for (uint64_t i = 0; i < count; ++i) {
    if (is_float) {
      uint32_t bits;
      std::memcpy(&bits, &samples[i], 4);
      put32(out, bits);
    } else {
      // 1.0 scales to 32768, one more than int16_t holds, so the next line caps it at 32767; -1.0
      // gives -32768, which fits.
      const float scaled = std::nearbyint(std::clamp(samples[i], -1.0f, 1.0f) * 32768.0f);
      put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::min(scaled, 32767.0f))));
    }
  }
  return out;
}

bool write_wav(const std::string &path, const float *samples, int64_t frames, int32_t channels,
               int32_t sample_rate, WavSampleFormat format, uint32_t channel_mask) {
  // RIFF sizes are 32-bit.
  const uint64_t data_bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
                              (format == WavSampleFormat::kFloat32 ? 4 : 2);
  // Checked before encoding, which cuts the size to 32 bits. The margin below 2^32 leaves room for
  // the up to 72 header bytes that the RIFF size adds.
  if (data_bytes > 0xFFFFFF00u) {
    error("cannot write " + path + ": more audio than a WAV file can hold");
    return false;
  }
  const std::vector<uint8_t> bytes =
      encode_wav(samples, frames, channels, sample_rate, format, channel_mask);
  return write_file(path, bytes.data(), bytes.size());
}

}  // namespace quorix::cli
