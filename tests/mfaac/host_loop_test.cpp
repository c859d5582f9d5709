// The AAC shims driven as hosts drive them, through the platform's real AAC
// transforms, over seconds of audio (far more than a transform holds while it
// refuses input): the documented loop (one input, receive until 0; on 1
// receive until 0 and send the same input again), bursts of several inputs
// between receives, and every input before the drain. Only what comes out is
// judged, by ffmpeg: the decoder's blocks against ffmpeg's decode of the same
// stream, sample for sample; the encoder's units, decoded by ffmpeg, against
// ffmpeg's own encoder fed the very 16-bit samples the shim makes (the same
// libavcodec encoder: bit for bit) and against the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "adts_fixture.h"
#include "audio_quality.h"
#include "mfaac/pcm16.h"
#include "shim_fixture.h"
#include "support/host_loops.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

constexpr int64_t kFrame = 1024;  // AAC-LC frames per unit

struct Format {
  int rate;
  int channels;
  const char *name;
};

const Format kFormats[] = {{48000, 2, "48k_stereo"}, {44100, 1, "44k_mono"}};

// Sends `count` inputs as `loop` does, and drains. `send(i)` answers as the
// shim's send does; `receive_all()` receives until 0.
void drive(HostLoop loop, size_t count, const std::function<int32_t(size_t)> &send,
           const std::function<void()> &receive_all, const std::function<int32_t()> &drain) {
  size_t next = 0;
  for (size_t burst = 0; next < count; ++burst) {
    for (const size_t end = next + burst_size(loop, burst, count - next); next < end; ++next) {
      int32_t result = send(next);
      // Not accepted now: take what waits, then the same input again.
      for (int tries = 0; result == 1 && tries < 100; ++tries) {
        receive_all();
        result = send(next);
      }
      ASSERT_EQ(result, 0) << "input " << next;
    }
    if (receives_between(loop)) receive_all();
  }
  EXPECT_EQ(drain(), 0);
  receive_all();
}

std::string shell_quoted(const std::string &path) {
  return "'" + path + "'";
}

std::vector<float> floats_of(const std::string &bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// Everything ffmpeg decodes from a file, as interleaved float.
std::vector<float> ffmpeg_decode(const std::string &path) {
  std::string bytes;
  EXPECT_EQ(run_command("ffmpeg -v error -i " + shell_quoted(path) + " -f f32le -", &bytes), 0)
      << path;
  return floats_of(bytes);
}

// Two and a half seconds of a rising and a falling chirp (one per channel):
// no two units of audio alike. Made once per format, as raw float.
const std::string &chirp_path(const Format &format) {
  static std::map<int, std::string> made;
  std::string &path = made[format.rate * 10 + format.channels];
  if (path.empty()) {
    path = scratch_dir() + "/chirp_" + format.name + ".f32";
    std::string chirps = "0.5*sin(2*PI*(200+600*t)*t)";
    if (format.channels == 2) chirps += "|0.4*sin(2*PI*(3000-500*t)*t)";
    const int status =
        run_command("ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + chirps +
                    ":s=" + std::to_string(format.rate) + ":d=2.5' -f f32le " + shell_quoted(path));
    EXPECT_EQ(status, 0) << "ffmpeg cannot make " << path;
  }
  return path;
}

std::string raw_input_options(const Format &format, const char *sample_format) {
  return std::string("-f ") + sample_format + " -ar " + std::to_string(format.rate) + " -ac " +
         std::to_string(format.channels);
}

using LoopCase = std::tuple<Format, HostLoop>;

std::string case_name(const ::testing::TestParamInfo<LoopCase> &info) {
  return std::string(std::get<0>(info.param).name) + "_" + loop_name(std::get<1>(info.param));
}

// ---- decoder ---------------------------------------------------------------------

class DecoderHostLoops : public ::testing::TestWithParam<LoopCase> {};

// Each unit's time: its first frame's, in microseconds.
int64_t unit_pts(size_t index, int rate) {
  return static_cast<int64_t>(index) * kFrame * 1000000 / rate;
}

// An ADTS stream of the chirp made by ffmpeg's encoder, and ffmpeg's decode
// of it; once per format.
struct DecoderMaterial {
  AdtsStream stream;
  std::vector<float> reference;
};

const DecoderMaterial &decoder_material(const Format &format) {
  static std::map<std::string, DecoderMaterial> made;
  auto found = made.find(format.name);
  if (found != made.end()) return found->second;
  DecoderMaterial &material = made[format.name];
  const std::string aac = scratch_dir() + "/chirp_" + format.name + ".aac";
  EXPECT_EQ(
      run_command("ffmpeg -v error -y " + raw_input_options(format, "f32le") + " -i " +
                  shell_quoted(chirp_path(format)) + " -c:a aac -b:a 128000 " + shell_quoted(aac)),
      0);
  material.stream = read_adts(aac);
  material.reference = ffmpeg_decode(aac);
  return material;
}

TEST_P(DecoderHostLoops, EveryBlockOnceInOrderAsFfmpegDecodesIt) {
  // Named, not bound: the lambdas below capture them.
  const Format &format = std::get<0>(GetParam());
  const HostLoop loop = std::get<1>(GetParam());
  const AdtsStream &stream = decoder_material(format).stream;
  const std::vector<float> &reference = decoder_material(format).reference;
  ASSERT_GT(stream.units.size(), 100u);

  AacDecoderShim *decoder =
      quorix_shim_mfaac_dec_create(stream.asc.data(), static_cast<int32_t>(stream.asc.size()),
                                   stream.sample_rate, stream.channels);
  ASSERT_NE(decoder, nullptr);
  std::vector<float> decoded;
  std::vector<int64_t> times;
  drive(
      loop, stream.units.size(),
      [&](size_t i) {
        return quorix_shim_mfaac_dec_send(decoder, stream.units[i].data(),
                                          static_cast<int32_t>(stream.units[i].size()),
                                          unit_pts(i, format.rate));
      },
      [&] {
        for (;;) {
          AacDecoderOutput out{};
          const int32_t result = quorix_shim_mfaac_dec_receive(decoder, &out);
          EXPECT_NE(result, 2) << "the stream is as created";
          if (result != 1) break;
          EXPECT_EQ(out.sample_rate, static_cast<uint32_t>(format.rate));
          EXPECT_EQ(out.channels, static_cast<uint32_t>(format.channels));
          EXPECT_EQ(out.frames, kFrame);
          const auto *samples = reinterpret_cast<const float *>(out.data);
          decoded.insert(decoded.end(), samples, samples + out.size / sizeof(float));
          times.push_back(out.pts);
          quorix_shim_mfaac_free(out.data);
        }
      },
      [&] { return quorix_shim_mfaac_dec_drain(decoder); });
  quorix_shim_mfaac_dec_destroy(decoder);
  expect_no_startup_held();

  std::vector<int64_t> expected_times;
  for (size_t i = 0; i < stream.units.size(); ++i)
    expected_times.push_back(unit_pts(i, format.rate));
  EXPECT_EQ(times, expected_times);
  ASSERT_EQ(decoded.size(), reference.size());
  EXPECT_TRUE(decoded == reference) << "samples differ from ffmpeg's";
}

INSTANTIATE_TEST_SUITE_P(Loops, DecoderHostLoops,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kHostLoops)),
                         case_name);

// ---- encoder ---------------------------------------------------------------------

class EncoderHostLoops : public ::testing::TestWithParam<LoopCase> {};

// Blocks of PCM a host sends, in frames, in turn: none a whole unit.
constexpr int kBlockFrames[] = {700, 1500, 333, 2048, 1025};

// Raw AAC units behind ADTS headers, described by the AudioSpecificConfig.
std::vector<uint8_t> adts_file(const std::vector<std::vector<uint8_t>> &units, const uint8_t *asc) {
  const int object_type = asc[0] >> 3;
  const int rate_index = (asc[0] & 7) << 1 | asc[1] >> 7;
  const int channel_config = (asc[1] >> 3) & 15;
  std::vector<uint8_t> file;
  for (const std::vector<uint8_t> &unit : units) {
    const size_t length = unit.size() + 7;
    const uint8_t header[7] = {
        0xFF,
        0xF1,  // MPEG-4, no CRC
        static_cast<uint8_t>((object_type - 1) << 6 | rate_index << 2 | channel_config >> 2),
        static_cast<uint8_t>((channel_config & 3) << 6 | length >> 11),
        static_cast<uint8_t>(length >> 3),
        static_cast<uint8_t>((length & 7) << 5 | 0x1F),
        0xFC};
    file.insert(file.end(), header, header + 7);
    file.insert(file.end(), unit.begin(), unit.end());
  }
  return file;
}

// The chirp as the host sends it, and ffmpeg's decode of what ffmpeg's
// encoder writes from the very 16-bit samples the shim gives the transform;
// once per format.
struct EncoderMaterial {
  std::vector<float> source;
  std::vector<float> peer;
};

const EncoderMaterial &encoder_material(const Format &format) {
  static std::map<std::string, EncoderMaterial> made;
  auto found = made.find(format.name);
  if (found != made.end()) return found->second;
  EncoderMaterial &material = made[format.name];
  const std::vector<uint8_t> bytes = read_file(chirp_path(format));
  material.source = floats_of(std::string(bytes.begin(), bytes.end()));
  const std::string name = scratch_dir() + "/peer_" + format.name;
  std::vector<uint8_t> samples(material.source.size() * 2);
  for (size_t i = 0; i < material.source.size(); ++i) {
    const int16_t sample = mfaac::to_pcm16(material.source[i]);
    std::memcpy(samples.data() + 2 * i, &sample, 2);
  }
  write_file(name + ".s16", samples);
  EXPECT_EQ(run_command("ffmpeg -v error -y " + raw_input_options(format, "s16le") + " -i " +
                        shell_quoted(name + ".s16") + " -c:a aac -b:a 128000 -f adts " +
                        shell_quoted(name + ".aac")),
            0);
  material.peer = ffmpeg_decode(name + ".aac");
  return material;
}

TEST_P(EncoderHostLoops, EveryFrameOnceInOrderAsFfmpegsEncoderWritesIt) {
  // Named, not bound: the lambdas below capture them.
  const Format &format = std::get<0>(GetParam());
  const HostLoop loop = std::get<1>(GetParam());
  const std::vector<float> &source = encoder_material(format).source;
  const int channels = format.channels;
  const int64_t source_frames = static_cast<int64_t>(source.size()) / channels;
  ASSERT_GT(source_frames, 100 * kFrame);

  // The blocks the host sends: offsets in frames.
  std::vector<int64_t> starts = {0};
  for (size_t i = 0; starts.back() < source_frames; ++i)
    starts.push_back(std::min(source_frames, starts.back() + kBlockFrames[i % 5]));

  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(static_cast<uint32_t>(format.rate),
                                                         static_cast<uint32_t>(channels), 128000);
  ASSERT_NE(encoder, nullptr);
  uint8_t asc[64] = {};
  ASSERT_GE(quorix_shim_mfaac_enc_get_asc(encoder, asc, sizeof asc), 2);
  std::vector<std::vector<uint8_t>> units;
  std::vector<int64_t> times;
  drive(
      loop, starts.size() - 1,
      [&](size_t i) {
        return quorix_shim_mfaac_enc_send(encoder, source.data() + starts[i] * channels,
                                          static_cast<int32_t>(starts[i + 1] - starts[i]),
                                          starts[i] * 1000000 / format.rate);
      },
      [&] {
        for (;;) {
          AacEncoderOutput out{};
          if (quorix_shim_mfaac_enc_receive(encoder, &out) != 1) break;
          units.emplace_back(out.data, out.data + out.size);
          times.push_back(out.pts);
          quorix_shim_mfaac_free(out.data);
        }
      },
      [&] { return quorix_shim_mfaac_enc_drain(encoder); });
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();

  // One unit per 1024 frames of priming and input, the last one padded;
  // each stamped with the time of its audio, the priming's before 0.
  ASSERT_EQ(static_cast<int64_t>(units.size()), (source_frames + kFrame + kFrame - 1) / kFrame);
  for (size_t i = 0; i < times.size(); ++i)
    EXPECT_NEAR(static_cast<double>(times[i]),
                (static_cast<double>(i) - 1) * kFrame * 1e6 / format.rate, 1.0)
        << "unit " << i;

  const std::string name = scratch_dir() + "/enc_" + format.name + "_" + loop_name(loop);
  write_file(name + ".aac", adts_file(units, asc));
  const std::vector<float> ours = ffmpeg_decode(name + ".aac");
  ASSERT_EQ(static_cast<int64_t>(ours.size()),
            static_cast<int64_t>(units.size()) * kFrame * channels);
  EXPECT_TRUE(ours == encoder_material(format).peer) << "not what ffmpeg's encoder writes";
  // And the sound is the input's, once the priming is skipped.
  const std::vector<float> aligned(ours.begin() + kFrame * channels, ours.end());
  const double snr = quorix::cli::band_snr_db(source, aligned, channels, format.rate);
  EXPECT_GT(snr, 20.0) << snr;
}

INSTANTIATE_TEST_SUITE_P(Loops, EncoderHostLoops,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kHostLoops)),
                         case_name);

}  // namespace
}  // namespace quorix::test
