#include "support/ffmpeg_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "support/test_paths.h"

namespace quorix::test {

VideoProbe probe_video(const std::string &path) {
  std::string out;
  VideoProbe probe;
  const int status = run_command(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0 '" +
          path + "'",
      &out);
  probe.ok =
      std::sscanf(out.c_str(), "%d,%d,%d", &probe.width, &probe.height, &probe.frames) >= 2 &&
      status == 0;
  return probe;
}

std::optional<std::vector<uint8_t>> decode_i420(const std::string &path) {
  const std::string raw = path + ".yuv";
  if (run_command("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt yuv420p '" + raw +
                  "'") != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode " << path;
    return std::nullopt;
  }
  return read_file(raw);
}

DecodedStream judge_annexb(const std::vector<uint8_t> &stream, const std::string &name) {
  DecodedStream result;
  const std::string path = scratch_dir() + "/" + name;
  write_file(path, stream);
  // One pass of ffprobe: each frame's key flag ("frame,1"), then the
  // stream's size ("stream,WIDTH,HEIGHT").
  std::string listing;
  if (run_command("ffprobe -v error -select_streams v:0 "
                  "-show_entries frame=key_frame:stream=width,height -of csv=p=1 '" +
                      path + "'",
                  &listing) != 0) {
    ADD_FAILURE() << "ffprobe cannot read " << path;
    return result;
  }
  bool sized = false;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("frame,", 0) == 0)
      result.key_frames.push_back(line.size() > 6 && line[6] == '1');
    else if (std::sscanf(line.c_str(), "stream,%d,%d", &result.width, &result.height) == 2)
      sized = true;
  }
  if (!sized) {
    ADD_FAILURE() << "ffprobe reports no picture size for " << path;
    return result;
  }
  const std::optional<std::vector<uint8_t>> pixels = decode_i420(path);
  if (!pixels) return result;
  const size_t frame_size = static_cast<size_t>(result.width) * result.height * 3 / 2;
  for (size_t at = 0; frame_size > 0 && at + frame_size <= pixels->size(); at += frame_size) {
    result.frames.emplace_back(pixels->begin() + at, pixels->begin() + at + frame_size);
  }
  result.ok = true;
  return result;
}

double psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

}  // namespace quorix::test
