// Whether an encoded stream shows the frames it was made from: ffmpeg decodes
// it, and each decoded frame is compared with its own source picture and with
// every other one. A frame matches when it is nearer to its own picture than
// to any other (luma, 4x4 block means), so a frame shown twice, swapped or
// taken from a later picture is seen.
#pragma once

#include <optional>
#include <string>

namespace quorix::cli {

struct FrameMatch {
  int decoded = 0;                // frames ffmpeg decoded
  int sources = 0;                // frames of the source
  int matched = 0;                // decoded frames nearest to their own source picture
  double worst_luma_psnr = 99.0;  // of a decoded frame against its own picture
};

// The stream `encoded` (Annex B) against the source `source` (what
// VideoSource reads). nullopt, after printing why, when ffmpeg or the source
// cannot be read.
std::optional<FrameMatch> match_decoded_frames(const std::string &encoded,
                                               const std::string &source);

}  // namespace quorix::cli
