#include "support/ffmpeg_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "support/test_paths.h"

namespace quorix::test {
namespace {

std::string encode_command(const StreamRecipe &recipe, const std::string &path) {
  std::ostringstream command;
  command << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << recipe.width << "x" << recipe.height
          << ":rate=30 -frames:v " << recipe.frames << " -pix_fmt yuv420p -bf " << recipe.b_frames
          << " -g " << recipe.gop << " -keyint_min " << recipe.gop << " -sc_threshold 0 ";
  if (recipe.codec == 1)
    command << "-c:v libx265 -x265-params log-level=none:repeat-headers=1 ";
  else
    command << "-c:v libx264 ";
  command << "'" << path << "' 2>&1";
  return command.str();
}

// Lines of integers separated by commas, as ffprobe's csv prints them.
std::vector<std::vector<long long>> csv_numbers(const std::string &text) {
  std::vector<std::vector<long long>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<long long> row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
      if (!field.empty() && (std::isdigit(static_cast<unsigned char>(field[0])) || field[0] == '-'))
        row.push_back(std::stoll(field));
    }
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

TestStream make_stream(const StreamRecipe &recipe) {
  TestStream stream;
  stream.codec = recipe.codec;
  const std::string path =
      scratch_dir() + "/" + recipe.name + (recipe.codec == 1 ? ".hevc" : ".h264");
  std::string output;
  if (run_command(encode_command(recipe, path), &output) != 0) {
    ADD_FAILURE() << "ffmpeg cannot make " << path << ": " << output;
    return stream;
  }
  const std::vector<uint8_t> bytes = read_file(path);

  // Access units as ffmpeg's parser splits them (ffprobe prints size, position, flags).
  std::string packets;
  run_command("ffprobe -v error -show_entries packet=pos,size,flags -of csv=p=0 '" + path + "'",
              &packets);
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long pos = 0, size = 0;
    char flags[8] = {};
    if (std::sscanf(line.c_str(), "%llu,%llu,%7s", &size, &pos, flags) < 2) continue;
    if (pos + size > bytes.size()) {
      ADD_FAILURE() << "ffprobe lists a packet outside " << path;
      return stream;
    }
    AccessUnit unit;
    unit.offset = pos;
    unit.bytes.assign(bytes.begin() + static_cast<ptrdiff_t>(pos),
                      bytes.begin() + static_cast<ptrdiff_t>(pos + size));
    unit.key = flags[0] == 'K';
    stream.units.push_back(std::move(unit));
  }

  // The pictures in display order: the unit each came from, and its pixels.
  std::string sizes, frames;
  run_command(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
          path + "'",
      &sizes);
  run_command("ffprobe -v error -show_entries frame=pkt_pos -of csv=p=0 '" + path + "'", &frames);
  if (std::sscanf(sizes.c_str(), "%d,%d", &stream.width, &stream.height) != 2) {
    ADD_FAILURE() << "ffprobe cannot read " << path;
    return stream;
  }
  const std::string raw = path + ".yuv";
  if (run_command("ffmpeg -v error -y -i '" + path +
                  "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + raw + "'") != 0) {
    ADD_FAILURE() << "ffmpeg cannot decode " << path;
    return stream;
  }
  const std::vector<uint8_t> pixels = read_file(raw);
  const size_t picture_size = static_cast<size_t>(stream.width) * stream.height * 3 / 2;
  size_t at = 0;
  for (const std::vector<long long> &row : csv_numbers(frames)) {
    ReferencePicture picture;
    picture.width = stream.width;
    picture.height = stream.height;
    for (size_t u = 0; u < stream.units.size(); ++u)
      if (static_cast<long long>(stream.units[u].offset) == row[0]) picture.unit = u;
    if (at + picture_size > pixels.size()) break;
    picture.i420.assign(pixels.begin() + static_cast<ptrdiff_t>(at),
                        pixels.begin() + static_cast<ptrdiff_t>(at + picture_size));
    at += picture_size;
    stream.pictures.push_back(std::move(picture));
  }
  EXPECT_EQ(at, pixels.size()) << "ffmpeg decoded more pictures than ffprobe listed";
  EXPECT_EQ(stream.pictures.size(), static_cast<size_t>(recipe.frames));
  return stream;
}

}  // namespace

const TestStream &test_stream(const StreamRecipe &recipe) {
  static std::map<std::string, TestStream> made;
  auto found = made.find(recipe.name);
  if (found == made.end()) found = made.emplace(recipe.name, make_stream(recipe)).first;
  return found->second;
}

TestStream concatenated(const TestStream &first, const TestStream &second) {
  TestStream joined = first;
  size_t end = 0;
  for (const AccessUnit &unit : first.units) end = std::max(end, unit.offset + unit.bytes.size());
  for (AccessUnit unit : second.units) {
    unit.offset += end;
    joined.units.push_back(std::move(unit));
  }
  for (ReferencePicture picture : second.pictures) {
    picture.unit += first.units.size();
    joined.pictures.push_back(std::move(picture));
  }
  return joined;
}

}  // namespace quorix::test
