// Video streams made by ffmpeg for the decoder tests: the lavfi test picture
// through libx264 or libx265 into raw Annex B, split into access units as
// ffmpeg's parser splits them, and ffmpeg's own decode of every picture with
// the access unit it came from. Each stream is made once per test program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorix::test {

// What a stream is made of: ffmpeg's lavfi test picture through libx264
// (codec 0) or libx265 (codec 1).
struct StreamRecipe {
  std::string name;
  int32_t codec = 0;
  int width = 0;  // asked of ffmpeg; 4:2:0 streams come out at even sizes
  int height = 0;
  int frames = 0;
  int b_frames = 0;
  int gop = 250;
};

struct AccessUnit {
  size_t offset = 0;  // in the stream file
  std::vector<uint8_t> bytes;
  bool key = false;
};

// One picture as ffmpeg decodes it: I420 of the display size, and the
// access unit it came from.
struct ReferencePicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> i420;
  size_t unit = 0;
};

struct TestStream {
  int32_t codec = 0;
  int width = 0;  // display size, as ffprobe reports it
  int height = 0;
  std::vector<AccessUnit> units;           // in decoding order
  std::vector<ReferencePicture> pictures;  // in display order
};

// The stream, made and judged once per test program. Fails the test (and
// returns an empty stream) when ffmpeg cannot.
const TestStream &test_stream(const StreamRecipe &recipe);

// `first` followed by `second`: a resolution change where their sizes differ.
TestStream concatenated(const TestStream &first, const TestStream &second);

}  // namespace quorix::test
