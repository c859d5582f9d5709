// An outside opinion on what we encode: what ffprobe and ffmpeg make of a
// video file or an Annex B stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::test {

// The first video stream of a file as ffprobe sees it, its frames counted by
// decoding them.
struct VideoProbe {
  bool ok = false;  // ffprobe read the file and reported a size
  int width = 0;
  int height = 0;
  int frames = -1;
};
VideoProbe probe_video(const std::string &path);

// Every picture of a video file decoded by ffmpeg to yuv420p, back to back;
// fails the current test (and returns nothing) when ffmpeg cannot decode it.
std::optional<std::vector<uint8_t>> decode_i420(const std::string &path);

struct DecodedStream {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> frames;  // yuv420p, one per decoded picture
  std::vector<bool> key_frames;              // per decoded picture, as ffprobe reports it
};

// Writes `stream` to a scratch file named `name` and decodes it with ffmpeg.
DecodedStream judge_annexb(const std::vector<uint8_t> &stream, const std::string &name);

// PSNR over all bytes of two equally sized pictures; 99 when identical, 0
// when the sizes differ or both are empty.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

}  // namespace quorix::test
