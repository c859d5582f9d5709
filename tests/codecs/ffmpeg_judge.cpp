#include "codecs/ffmpeg_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_paths.h"

namespace quorix::test {

DecodedStream judge_annexb(const std::vector<uint8_t> &stream, const std::string &name) {
  DecodedStream result;
  const std::string path = scratch_dir() + "/" + name;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(stream.data()),
              static_cast<std::streamsize>(stream.size()));
  }
  std::string size_text;
  if (run_command("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                  "-of csv=p=0:s=x '" +
                      path + "'",
                  &size_text) != 0 ||
      std::sscanf(size_text.c_str(), "%dx%d", &result.width, &result.height) != 2) {
    ADD_FAILURE() << "ffprobe cannot read " << path;
    return result;
  }
  std::string keys;
  if (run_command("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame "
                  "-of csv=p=0 '" +
                      path + "'",
                  &keys) != 0) {
    ADD_FAILURE() << "ffprobe cannot list the frames of " << path;
    return result;
  }
  std::istringstream lines(keys);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) result.key_frames.push_back(line[0] == '1');
  }
  const std::string raw = path + ".yuv";
  if (run_command("ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt yuv420p '" + raw +
                  "'") != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode " << path;
    return result;
  }
  const std::vector<uint8_t> pixels = read_file(raw);
  const size_t frame_size = static_cast<size_t>(result.width) * result.height * 3 / 2;
  for (size_t at = 0; frame_size > 0 && at + frame_size <= pixels.size(); at += frame_size) {
    result.frames.emplace_back(pixels.begin() + at, pixels.begin() + at + frame_size);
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
