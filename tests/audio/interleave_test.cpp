// Planar to interleaved frames: every channel count, length and output
// alignment gives frame i = the i-th sample of each plane in order, with either
// kind of store.
#include <gtest/gtest.h>

#include <vector>

#include "audio/interleave.h"

namespace quorix::test {
namespace {

TEST(Interleave, EveryLayoutAndLengthGivesThePlanesFrameByFrame) {
  for (int channels = 1; channels <= 16; ++channels) {
    std::vector<std::vector<float>> planes(static_cast<size_t>(channels));
    std::vector<const float *> pointers;
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < 40; ++i) planes[c].push_back(static_cast<float>(c * 1000 + i) + 0.25f);
      pointers.push_back(planes[c].data());
    }
    for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 40}) {
      for (size_t offset : {0, 1, 2, 3}) {
        for (audio::OutputStores stores :
             {audio::OutputStores::kCached, audio::OutputStores::kStreaming}) {
          // A sentinel before and after the frames written.
          std::vector<float> out(offset + count * channels + 1, -1.0f);
          audio::interleave(pointers.data(), channels, count, out.data() + offset, stores);
          for (size_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], -1.0f);
          for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
              ASSERT_EQ(out[offset + i * channels + c], planes[c][i])
                  << channels << " channels, " << count << " frames, offset " << offset;
          ASSERT_EQ(out.back(), -1.0f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorix::test
