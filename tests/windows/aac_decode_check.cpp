/*
 * Feeds the access units of an ADTS file to the AAC decoder exports of a shared library and
 * compares the PCM with a reference file of raw floats. Every step up to the creation of the
 * decoder is checked before the next one, so a failed lookup or an empty input ends the run early.
 * The sends, the receives and the final drain fill one Decoded record. The decoder is destroyed
 * before the comparisons, which work on the copies in that record.
 */
#include "aac_decode_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checks.h"
#include "quorix_codecs.h"
#include "reference_file.h"
#include "shared_library.h"
#include "support/adts_stream.h"

namespace quorix::crosscheck {
namespace {

constexpr int64_t kUnitFrames = 1024;  // AAC-LC

struct Decoded {
  std::vector<float> samples;
  // Runs parallel to block_first_frame: receive_all pushes to both once per block, so index k
  // means the same block in each.
  std::vector<int64_t> block_pts;
  std::vector<int64_t> block_first_frame;  // frames of the blocks before each
  int blocks_of_other_format = 0;          // rate or channels not the stream's
  int format_changes = 0;                  // receive answered 2
  int refused_sends = 0;                   // send answered 1
  bool sends_failed = false;
};

struct AacDecoderApi {
  decltype(quorix_shim_mfaac_dec_create) *create;
  decltype(quorix_shim_mfaac_dec_send) *send;
  decltype(quorix_shim_mfaac_dec_receive) *receive;
  decltype(quorix_shim_mfaac_dec_drain) *drain;
  decltype(quorix_shim_mfaac_dec_destroy) *destroy;
  decltype(quorix_shim_mfaac_dec_has_mft) *has_mft;
  decltype(quorix_shim_mfaac_free) *release;

  // The pointer types come from the header's declarations through decltype, but the name strings
  // are matched only at run time.
  explicit AacDecoderApi(const SharedLibrary &library)
      : create(library.function<decltype(quorix_shim_mfaac_dec_create)>(
            "quorix_shim_mfaac_dec_create")),
        send(library.function<decltype(quorix_shim_mfaac_dec_send)>("quorix_shim_mfaac_dec_send")),
        receive(library.function<decltype(quorix_shim_mfaac_dec_receive)>(
            "quorix_shim_mfaac_dec_receive")),
        drain(
            library.function<decltype(quorix_shim_mfaac_dec_drain)>("quorix_shim_mfaac_dec_drain")),
        destroy(library.function<decltype(quorix_shim_mfaac_dec_destroy)>(
            "quorix_shim_mfaac_dec_destroy")),
        has_mft(library.function<decltype(quorix_shim_mfaac_dec_has_mft)>(
            "quorix_shim_mfaac_dec_has_mft")),
        release(library.function<decltype(quorix_shim_mfaac_free)>("quorix_shim_mfaac_free")) {}

  // The other functions call through these pointers without testing them, so this has to hold
  // before the first call.
  bool complete() const {
    return create && send && receive && drain && destroy && has_mft && release;
  }
};

// Start time of a unit in microseconds, rounded down. The product is formed in 64 bits before the
// division, so rounding does not build up from unit to unit: index 3 at 44100 Hz gives 3072000000
// / 44100 = 69659.
int64_t unit_pts(size_t index, uint32_t rate) {
  return static_cast<int64_t>(index) * kUnitFrames * 1000000 / rate;
}

void receive_all(const AacDecoderApi &api, AacDecoderShim *decoder, const test::AdtsStream &stream,
                 Decoded &decoded) {
  // The bound keeps a decoder that goes on answering 1 or 2 from hanging the check.
  for (int calls = 0; calls < 100000; ++calls) {
    AacDecoderOutput out{};
    const int32_t result = api.receive(decoder, &out);
    if (result == 2) {
      ++decoded.format_changes;
      continue;
    }
    if (result != 1) return;
    if (out.sample_rate != stream.sample_rate || out.channels != stream.channels)
      ++decoded.blocks_of_other_format;
    decoded.block_pts.push_back(out.pts);
    // Must be taken before the insert below, so that it counts only earlier blocks: 4096 stereo
    // samples already held give first frame 2048.
    decoded.block_first_frame.push_back(static_cast<int64_t>(decoded.samples.size()) /
                                        static_cast<int64_t>(stream.channels));
    const auto *pcm = reinterpret_cast<const float *>(out.data);
    // out.size is in bytes, so 8192 bytes append 2048 floats. The copy has to be finished before
    // the block is released.
    decoded.samples.insert(decoded.samples.end(), pcm, pcm + out.size / sizeof(float));
    api.release(out.data);
  }
}

Decoded decode(const AacDecoderApi &api, AacDecoderShim *decoder, const test::AdtsStream &stream) {
  Decoded decoded;
  for (size_t i = 0; i < stream.units.size(); ++i) {
    const std::vector<uint8_t> &unit = stream.units[i];
    // Starting at 1, the answer for a refused unit, makes the loop send each unit at least once.
    int32_t result = 1;
    for (int tries = 0; result == 1 && tries < 100; ++tries) {
      result = api.send(decoder, unit.data(), static_cast<int32_t>(unit.size()),
                        unit_pts(i, stream.sample_rate));
      if (result == 1) ++decoded.refused_sends;
      // Output is taken after accepted and refused sends alike; after a refusal this comes before
      // the same unit is offered again.
      receive_all(api, decoder, stream, decoded);
    }
    // A unit still refused after 100 tries counts as failed, as does an error code. Later units
    // are sent all the same.
    decoded.sends_failed = decoded.sends_failed || result != 0;
  }
  // Blocks the decoder still holds after the last unit come out only after the drain, hence the
  // second receive_all.
  if (api.drain(decoder) != 0) decoded.sends_failed = true;
  receive_all(api, decoder, stream, decoded);
  return decoded;
}

// Bytes beyond the last whole float are dropped: 10 bytes give 2 samples. An empty file gives an
// empty vector, which the caller rejects.
std::vector<float> floats_of(const Bytes &bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace

int check_aac_decode(const std::string &library_path, const std::string &adts_path,
                     const std::string &reference_path) {
  Checks checks;
  SharedLibrary library(library_path);
  if (!checks.expect(library.loaded(), "LoadLibrary " + library_path)) return checks.finish();
  // These pointers lead into the loaded module, so library is declared first and stays in scope
  // until the function returns.
  const AacDecoderApi api(library);
  if (!checks.expect(api.complete(), "mfaac: every decoder export found")) return checks.finish();
  if (!checks.expect(api.has_mft() == 1, "mfaac: the system offers an AAC decoder (has_mft 1)"))
    return checks.finish();

  const test::AdtsStream stream = test::parse_adts(read_whole_file(adts_path));
  const std::vector<float> reference = floats_of(read_whole_file(reference_path));
  // The channel count is a divisor in receive_all and in the frame counts below, so zero must be
  // stopped here.
  if (!checks.expect(!stream.units.empty() && stream.channels > 0, adts_path + ": ADTS units") ||
      !checks.expect(!reference.empty(), reference_path + ": ffmpeg's decode"))
    return checks.finish();

  AacDecoderShim *decoder = api.create(stream.asc.data(), static_cast<int32_t>(stream.asc.size()),
                                       stream.sample_rate, stream.channels);
  if (!checks.expect(decoder != nullptr, "mfaac: a decoder for the stream")) return checks.finish();
  const Decoded decoded = decode(api, decoder, stream);
  api.destroy(decoder);

  checks.expect(!decoded.sends_failed, "mfaac: every unit sent, and the drain");
  checks.expect(decoded.blocks_of_other_format == 0,
                "mfaac: every block at the stream's rate and channel count");
  // Times as sent: each block carries the time of its first frame.
  int64_t worst_time = 0;
  for (size_t k = 0; k < decoded.block_pts.size(); ++k) {
    // The same rounding down as in unit_pts: first frame 2048 at 48000 Hz gives 42666. The check
    // below allows one microsecond of difference.
    const int64_t expected = decoded.block_first_frame[k] * 1000000 / stream.sample_rate;
    worst_time = std::max<int64_t>(worst_time, std::llabs(decoded.block_pts[k] - expected));
  }
  checks.expect(worst_time <= 1, "mfaac: every block's time is its first frame's");
  const size_t frames = decoded.samples.size() / stream.channels;
  checks.expect(decoded.samples.size() == reference.size(),
                "mfaac: " + std::to_string(frames) + " frames decoded, ffmpeg decodes " +
                    std::to_string(reference.size() / stream.channels));
  float largest = 0;
  double signal = 0, noise = 0;
  // Only the common length is compared; differing lengths have already failed the check above.
  for (size_t i = 0; i < std::min(reference.size(), decoded.samples.size()); ++i) {
    const double difference = static_cast<double>(decoded.samples[i]) - reference[i];
    largest = std::max(largest, static_cast<float>(std::fabs(difference)));
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += difference * difference;
  }
  std::printf(
      "mfaac: %u Hz, %u channel(s): %zu units, %zu blocks, %zu frames (%d sends refused, %d "
      "format changes), largest difference from ffmpeg %g, SNR %s dB, times within %lld us\n",
      stream.sample_rate, stream.channels, stream.units.size(), decoded.block_pts.size(), frames,
      decoded.refused_sends, decoded.format_changes, static_cast<double>(largest),
      noise > 0 ? std::to_string(10 * std::log10(signal / noise)).c_str() : "inf",
      static_cast<long long>(worst_time));
  // Wine's transform runs libavcodec's AAC decoder (through GStreamer's libav
  // plugins), the decoder ffmpeg runs: the samples are the same.
  checks.expect(largest == 0, "mfaac: the samples are ffmpeg's");
  return checks.finish();
}

}  // namespace quorix::crosscheck
