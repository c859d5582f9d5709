// Distinct handles and one-shot calls on different threads at once: the
// decoders and the Opus bridge keep no shared mutable state (checked by the
// ThreadSanitizer run).
#include <gtest/gtest.h>

#include <thread>

#include "audio_formats.h"

namespace quorix::test {
namespace {

TEST(ConcurrentDecoding, ThreadsDecodeTheirOwnFilesAndStreamsAtOnce) {
  struct Job {
    const char *file;
    const FormatApi *api;
  };
  const Job jobs[] = {{"tone_44k_stereo_cbr.mp3", &kMp3}, {"tone_44k_stereo_notag.mp3", &kMp3},
                      {"square_8k_stereo.flac", &kFlac},  {"square_8k_stereo.oga", &kFlac},
                      {"tone_44k_stereo.ogg", &kVorbis},  {"tones_48k_5_1.ogg", &kVorbis}};
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<int32_t> expected;
  for (const Job &job : jobs) {
    inputs.push_back(audio_fixture(job.file));
    expected.push_back(decode_all(*job.api, inputs.back()).frames);
  }
  std::vector<int64_t> one_shot(std::size(jobs)), streamed(std::size(jobs));
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(jobs); ++i)
    threads.emplace_back([&, i] {
      const FormatApi &api = *jobs[i].api;
      for (int round = 0; round < 3; ++round) one_shot[i] = decode_all(api, inputs[i]).frames;
      int32_t channels = 0;
      AudioStreamHandle *stream = api.open(inputs[i].data(), static_cast<int32_t>(inputs[i].size()),
                                           &channels, nullptr, nullptr);
      api.seek(stream, 100);
      api.seek(stream, 0);
      streamed[i] = static_cast<int64_t>(read_to_end(api, stream, channels, 512).size()) / channels;
      api.close(stream);
    });
  threads.emplace_back([] {
    for (int round = 0; round < 20; ++round) {
      OpusEncoderHandle *encoder = quorix_opus_enc_create(48000, 2, 64000, 2049);
      OpusDecoderHandle *decoder = quorix_opus_create(48000, 2);
      std::vector<float> pcm(960 * 2, 0.25f);
      std::vector<uint8_t> packet(1500);
      const int32_t size = quorix_opus_enc_encode(encoder, pcm.data(), 960, packet.data(), 1500);
      EXPECT_EQ(quorix_opus_decode(decoder, packet.data(), size, pcm.data(), 960), 960);
      quorix_opus_enc_destroy(encoder);
      quorix_opus_destroy(decoder);
    }
  });
  for (std::thread &t : threads) t.join();
  for (size_t i = 0; i < std::size(jobs); ++i) {
    EXPECT_EQ(one_shot[i], expected[i]) << jobs[i].file;
    EXPECT_EQ(streamed[i], expected[i]) << jobs[i].file;
  }
}

}  // namespace
}  // namespace quorix::test
