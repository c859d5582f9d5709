// An outside opinion on an Annex B stream: what ffprobe and ffmpeg make of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::test {

struct DecodedStream {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> frames;  // yuv420p, one per decoded picture
  std::vector<bool> key_frames;              // per decoded picture, as ffprobe reports it
};

// Writes `stream` to a scratch file named `name` and decodes it with ffmpeg.
DecodedStream judge_annexb(const std::vector<uint8_t> &stream, const std::string &name);

// PSNR over all bytes of two equally sized pictures; 99 when identical.
double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

}  // namespace quorix::test
