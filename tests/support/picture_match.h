// Whether each decoded frame shows the picture sent for it: of every source
// picture, the one its luma is nearest to, judged on 4x4 block means (enough
// to tell moving pictures apart, cheap enough to compare each frame with all
// of them), and its PSNR against its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::test {

// A decoded yuv420p frame at the coded size (coded_w x coded_h, the picture's
// sides rounded up to even) against I420 source pictures of width x height.
struct DecodedFrames {
  const std::vector<std::vector<uint8_t>> *frames = nullptr;
  int coded_w = 0;
  int coded_h = 0;
};

struct FrameVerdict {
  int nearest = -1;       // index of the source picture the frame is nearest to
  double own_psnr = 0.0;  // luma and chroma over the visible area, against its own picture
};

// One verdict per decoded frame; `own[i]` is the index in `sources` of the
// picture frame i was sent as.
std::vector<FrameVerdict> judge_frames(const DecodedFrames &decoded,
                                       const std::vector<std::vector<uint8_t>> &sources,
                                       const std::vector<int> &own, int width, int height);

// Fails the current test for every frame that is not nearest to its own
// picture or whose PSNR against it is below `min_psnr`; returns the lowest PSNR.
double expect_every_frame_is_its_own(const std::vector<FrameVerdict> &verdicts,
                                     const std::vector<int> &own, double min_psnr);

// PSNR of a decoded yuv420p picture at the coded size against an I420
// picture of width x height, over the visible area.
double visible_psnr(const std::vector<uint8_t> &decoded, int coded_w, int coded_h,
                    const std::vector<uint8_t> &expected, int width, int height);

}  // namespace quorix::test
