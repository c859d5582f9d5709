#include "cmd_encode_video_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli_util.h"
#include "output_file.h"
#include "quorix_codecs.h"
#include "system_calls.h"
#include "y4m.h"

namespace quorix::cli {
namespace {

constexpr char kFrameMarker[] = "FRAME";

// One line of at most `limit` bytes, its newline consumed; nullopt when the
// stream ends first or the line runs longer (a header is never that long).
std::optional<std::string> read_line(std::istream &in, size_t limit) {
  std::string line;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    if (c == '\n') return line;
    if (line.size() == limit) return std::nullopt;
    line.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int64_t nv12_frame_size(int32_t width, int32_t height) {
  int64_t stride = (static_cast<int64_t>(width) + 1) & ~int64_t{1};
  return (height + (static_cast<int64_t>(height) + 1) / 2) * stride;
}

std::optional<VideoSource> VideoSource::open(const std::string &path,
                                             const std::optional<VideoFormat> &raw_format,
                                             std::optional<YuvLayout> raw_layout) {
  VideoSource source;
  if (PngSequence::names_sequence(path)) {
    if (raw_layout) {
      error("--layout is for raw YUV input, not for PNG pictures");
      return std::nullopt;
    }
    source.png_ = PngSequence::open(path);
    if (!source.png_) return std::nullopt;
    source.format_.width = source.png_->width();
    source.format_.height = source.png_->height();
    if (raw_format) {
      source.format_.fps_num = raw_format->fps_num;
      source.format_.fps_den = raw_format->fps_den;
    }
    source.facts_.kind = "PNG sequence";
    source.facts_.rgb = true;
    source.facts_.samples = source.png_->first_kind();
    source.facts_.has_alpha = source.png_->first_has_alpha();
    source.frame_count_hint_ = source.png_->count();
    return source;
  }
  int64_t file_size = -1;  // unknown for standard input and pipes: frames are simply read
  if (is_standard_stream(path)) {
    binary_standard_input();
    source.in_ = &std::cin;
  } else {
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed)) {
      error("cannot read " + path + ": " + std::strerror(EISDIR));
      return std::nullopt;
    }
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) {
      error("cannot read " + path + ": " + std::strerror(errno));
      return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, failed);
    if (!failed && std::filesystem::is_regular_file(path, failed))
      file_size = static_cast<int64_t>(size);
    source.owned_ = std::move(file);
    source.in_ = source.owned_.get();
  }
  // The signature is told by its first byte, so that nothing need be put
  // back into a pipe: raw YUV starting with 'Y' (89) and then not the rest of
  // the signature is raw after all, and its first bytes go to the frame.
  std::string start;
  const size_t signature = std::strlen(kY4mSignature);
  while (start.size() < signature) {
    const int c = source.in().get();
    if (c == std::char_traits<char>::eof()) break;
    start.push_back(static_cast<char>(c));
    if (start.back() != kY4mSignature[start.size() - 1]) break;
  }
  const bool is_y4m = start == kY4mSignature;
  int64_t header_bytes = 0, marker_bytes = 0;
  if (is_y4m) {
    if (raw_layout) {
      error("a Y4M stream names its layout itself; drop --layout");
      return std::nullopt;
    }
    const auto rest = read_line(source.in(), kY4mMaxLine);
    if (!rest) {
      error("Y4M header line has no end");
      return std::nullopt;
    }
    Y4mHeader header;
    if (std::string why = parse_y4m_header(start + *rest, header); !why.empty()) {
      error(path + ": " + why);
      return std::nullopt;
    }
    source.y4m_ = true;
    source.format_.width = header.width;
    source.format_.height = header.height;
    if (header.fps_num > 0) {
      source.format_.fps_num = header.fps_num;
      source.format_.fps_den = header.fps_den;
    }
    source.format_.sar_num = header.sar_num;
    source.format_.sar_den = header.sar_den;
    source.facts_.kind = "Y4M";
    source.facts_.layout = header.layout;
    source.facts_.full_range = header.full_range;
    source.facts_.chroma_location = header.chroma_location;
    header_bytes = static_cast<int64_t>(start.size() + rest->size()) + 1;
    marker_bytes = std::strlen(kFrameMarker) + 1;
  } else {
    if (!raw_format || raw_format->width <= 0 || raw_format->height <= 0) {
      error(path + " is not Y4M: raw YUV needs --size WxH");
      return std::nullopt;
    }
    source.format_ = *raw_format;
    source.facts_.kind = "raw";
    source.facts_.layout =
        raw_layout.value_or(ends_with(path, ".nv12") ? YuvLayout::kNv12 : YuvLayout::kI420);
    source.pending_ = start;
  }
  source.facts_.samples = layout_description(source.facts_.layout);
  // Judged before any frame buffer exists: a header may name a picture far
  // larger than the file.
  const int64_t frame =
      marker_bytes +
      static_cast<int64_t>(
          frame_geometry(source.facts_.layout, source.format_.width, source.format_.height).size);
  if (file_size >= 0) {
    const int64_t payload = file_size - header_bytes;
    if (payload < frame) {
      error(path + " is too short for one " + std::to_string(source.format_.width) + "x" +
            std::to_string(source.format_.height) + " frame (" + std::to_string(frame) +
            " bytes needed, " + std::to_string(payload) + " there)");
      return std::nullopt;
    }
    source.frame_count_hint_ = payload / frame;
  }
  return source;
}

bool VideoSource::read_frame() {
  if (failed_) return false;
  if (y4m_) {
    if (in().peek() == std::char_traits<char>::eof()) return false;
    const auto marker = read_line(in(), kY4mMaxLine);
    if (!marker && in().eof()) {
      error("Y4M input ends inside a frame header; the partial frame is dropped");
      failed_ = true;
      return false;
    }
    if (!marker || marker->compare(0, std::strlen(kFrameMarker), kFrameMarker) != 0) {
      error("Y4M frame marker missing: the header does not match the frames");
      failed_ = damaged_ = true;
      return false;
    }
  }
  // Raw input's first bytes may already be here from the signature check.
  const size_t size = frame_geometry(facts_.layout, format_.width, format_.height).size;
  planar_.resize(size);
  const size_t have = std::min(pending_.size(), size);
  std::memcpy(planar_.data(), pending_.data(), have);
  pending_.erase(0, have);
  in().read(reinterpret_cast<char *>(planar_.data() + have),
            static_cast<std::streamsize>(size - have));
  const size_t got = have + static_cast<size_t>(in().gcount());
  if (got == size) return true;
  if (got != 0)
    error(std::string(y4m_ ? "Y4M" : "raw YUV") +
          " input ends inside a frame; the partial frame is dropped");
  failed_ = true;
  return false;
}

bool VideoSource::next(std::vector<uint8_t> &nv12) {
  const size_t w = static_cast<size_t>(format_.width), h = static_cast<size_t>(format_.height);
  const size_t stride = (w + 1) & ~size_t{1};
  nv12.resize(static_cast<size_t>(nv12_frame_size(format_.width, format_.height)));
  if (png_) {
    RgbaImage image;
    if (!png_->next(image)) return false;
    const FrameGeometry i420 = frame_geometry(YuvLayout::kI420, format_.width, format_.height);
    planar_.resize(i420.size);
    quorix_rgba_to_i420(image.pixels.data(), 0, format_.width, format_.height, planar_.data(),
                        planar_.data() + i420.offset[1], planar_.data() + i420.offset[2],
                        colour_.full_range ? 1 : 0, colour_.matrix, 0);
    convert_frame_to_nv12(YuvLayout::kI420, planar_.data(), format_.width, format_.height,
                          nv12.data(), stride, nv12.data() + h * stride, stride);
    return true;
  }
  if (!read_frame()) return false;
  convert_frame_to_nv12(facts_.layout, planar_.data(), format_.width, format_.height, nv12.data(),
                        stride, nv12.data() + h * stride, stride);
  return true;
}

bool VideoSource::next_rgba(std::vector<uint8_t> &rgba) {
  if (png_) {
    RgbaImage image;
    if (!png_->next(image)) return false;
    rgba = std::move(image.pixels);
    return true;
  }
  if (!read_frame()) return false;
  rgba.resize(static_cast<size_t>(format_.width) * format_.height * 4);
  convert_frame_to_rgba(facts_.layout, planar_.data(), format_.width, format_.height, rgba.data(),
                        colour_.full_range ? 1 : 0, colour_.matrix);
  return true;
}

bool write_synthetic_y4m(const std::string &path, const VideoFormat &format, int frames) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error("cannot write " + path);
    return false;
  }
  const int w = format.width, h = format.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  out << y4m_header_line(w, h, format.fps_num, format.fps_den, std::nullopt);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
  for (int i = 0; i < frames; ++i) {
    uint8_t *y = frame.data();
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        // A diagonal gradient that slides, with a bright square crossing it.
        int value = 16 + ((col + row + 4 * i) % 200);
        int sx = (i * 7) % (w > 32 ? w - 32 : 1), sy = h / 3;
        if (col >= sx && col < sx + 32 && row >= sy && row < sy + 32) value = 230;
        y[static_cast<size_t>(row) * w + col] = static_cast<uint8_t>(value);
      }
    uint8_t *u = y + static_cast<size_t>(w) * h;
    uint8_t *v = u + static_cast<size_t>(cw) * ch;
    for (int row = 0; row < ch; ++row)
      for (int col = 0; col < cw; ++col) {
        u[static_cast<size_t>(row) * cw + col] = static_cast<uint8_t>(64 + (col + i) % 128);
        v[static_cast<size_t>(row) * cw + col] = static_cast<uint8_t>(64 + (row + 2 * i) % 128);
      }
    out << kFrameMarker << "\n";
    out.write(reinterpret_cast<const char *>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
  if (!out) {
    error("cannot write " + path);
    return false;
  }
  return true;
}

}  // namespace quorix::cli
