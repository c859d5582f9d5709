#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/test_paths.h"

namespace quorix::test {
namespace {

std::string encode_command(const StreamSpec &spec, const std::string &path) {
  std::ostringstream command;
  command << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << spec.width << "x" << spec.height
          << ":rate=30 -frames:v " << spec.frames << " -pix_fmt yuv420p -bf " << spec.b_frames
          << " -g " << spec.gop << " -keyint_min " << spec.gop << " -sc_threshold 0 ";
  if (spec.codec == 1)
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

TestStream make_stream(const StreamSpec &spec) {
  TestStream stream;
  stream.codec = spec.codec;
  const std::string path = scratch_dir() + "/" + spec.name + (spec.codec == 1 ? ".hevc" : ".h264");
  std::string output;
  if (run_command(encode_command(spec, path), &output) != 0) {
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
  EXPECT_EQ(stream.pictures.size(), static_cast<size_t>(spec.frames));
  return stream;
}

}  // namespace

const TestStream &test_stream(const StreamSpec &spec) {
  static std::map<std::string, TestStream> made;
  auto found = made.find(spec.name);
  if (found == made.end()) found = made.emplace(spec.name, make_stream(spec)).first;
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

std::vector<uint8_t> nv12_to_i420(const std::vector<uint8_t> &nv12, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> i420(luma + 2 * static_cast<size_t>(chroma_width) * chroma_height);
  std::copy(nv12.begin(), nv12.begin() + static_cast<ptrdiff_t>(luma), i420.begin());
  uint8_t *u = i420.data() + luma;
  uint8_t *v = u + static_cast<size_t>(chroma_width) * chroma_height;
  for (int row = 0; row < chroma_height; ++row)
    for (int x = 0; x < chroma_width; ++x) {
      const size_t at = luma + static_cast<size_t>(row) * width + 2 * x;
      u[row * chroma_width + x] = nv12[at];
      v[row * chroma_width + x] = at + 1 < nv12.size() ? nv12[at + 1] : 0;
    }
  return i420;
}

SeenFrame see_frame(VideoDecoderShim *decoder, const DecodedVideoFrame &frame) {
  SeenFrame seen;
  seen.timestamp_us = frame.timestamp_us;
  seen.width = frame.width;
  seen.height = frame.height;
  seen.crop_x = frame.crop_x;
  seen.crop_y = frame.crop_y;
  seen.shared = frame.shared_handle != nullptr;
  auto *texture = static_cast<ID3D11Texture2D *>(frame.texture);
  if (!texture) return seen;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  seen.texture_width = desc.Width;
  seen.texture_height = desc.Height;
  std::vector<uint8_t> nv12(static_cast<size_t>(frame.width) *
                            (frame.height + (frame.height + 1) / 2));
  const int32_t written = quorix_shim_mfdec_map_nv12_region(
      decoder, texture, frame.crop_x, frame.crop_y, frame.width, frame.height, nv12.data(),
      static_cast<int32_t>(nv12.size()));
  EXPECT_EQ(written, static_cast<int32_t>(nv12.size()));
  seen.i420 = nv12_to_i420(nv12, frame.width, frame.height);
  return seen;
}

void receive_all(VideoDecoderShim *decoder, std::vector<SeenFrame> &seen) {
  for (;;) {
    DecodedVideoFrame frame{};
    const int32_t result = quorix_shim_mfdec_receive(decoder, &frame);
    if (result != 1) {
      EXPECT_EQ(result, 0);
      return;
    }
    HeldFrame held(frame);
    seen.push_back(see_frame(decoder, frame));
  }
}

std::vector<SeenFrame> decode_plainly(VideoDecoderShim *decoder,
                                      const std::vector<AccessUnit> &units, size_t first_index) {
  std::vector<SeenFrame> seen;
  for (size_t i = 0; i < units.size(); ++i) {
    const AccessUnit &unit = units[i];
    EXPECT_EQ(
        quorix_shim_mfdec_send(decoder, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()),
                               unit_timestamp(first_index + i), unit.key ? 1 : 0),
        0);
    receive_all(decoder, seen);
  }
  EXPECT_EQ(quorix_shim_mfdec_drain(decoder), 0);
  receive_all(decoder, seen);
  return seen;
}

void expect_same_pictures(const std::vector<SeenFrame> &seen, const TestStream &stream) {
  ASSERT_EQ(seen.size(), stream.pictures.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    const ReferencePicture &picture = stream.pictures[k];
    SCOPED_TRACE("picture " + std::to_string(k));
    EXPECT_EQ(seen[k].width, picture.width);
    EXPECT_EQ(seen[k].height, picture.height);
    EXPECT_TRUE(seen[k].i420 == picture.i420) << "pixels differ from ffmpeg's";
    EXPECT_EQ(seen[k].timestamp_us, unit_timestamp(picture.unit));
    EXPECT_TRUE(seen[k].shared);
  }
}

int open_descriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace quorix::test
