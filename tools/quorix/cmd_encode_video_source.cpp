#include "cmd_encode_video_source.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli_util.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

constexpr char kY4mSignature[] = "YUV4MPEG2 ";
constexpr char kFrameMarker[] = "FRAME";

struct Y4mHeader {
  VideoFormat format;
  std::string chroma = "420";
};

std::optional<Y4mHeader> parse_y4m_header(const std::string &line) {
  Y4mHeader header;
  std::istringstream words(line.substr(std::strlen(kY4mSignature)));
  std::string word;
  while (words >> word) {
    char tag = word[0];
    std::string value = word.substr(1);
    if (tag == 'W') {
      header.format.width = std::atoi(value.c_str());
    } else if (tag == 'H') {
      header.format.height = std::atoi(value.c_str());
    } else if (tag == 'F') {
      int num = 0, den = 0;
      if (std::sscanf(value.c_str(), "%d:%d", &num, &den) == 2 && num > 0 && den > 0) {
        header.format.fps_num = num;
        header.format.fps_den = den;
      }
    } else if (tag == 'C') {
      header.chroma = value;
    }
  }
  if (header.format.width <= 0 || header.format.height <= 0 ||
      header.format.width > kMaxVideoSide || header.format.height > kMaxVideoSide) {
    error("Y4M header has no usable size");
    return std::nullopt;
  }
  // 8-bit 4:2:0 only; the siting variants share the plane layout.
  const std::string &c = header.chroma;
  if (c != "420" && c != "420jpeg" && c != "420paldv" && c != "420mpeg2") {
    error("Y4M colour space C" + header.chroma + " is not 8-bit 4:2:0");
    return std::nullopt;
  }
  return header;
}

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

// Bytes of one frame as both input formats pack it: width-byte luma rows,
// then (height + 1) / 2 rows of (width + 1) / 2 chroma pairs.
int64_t packed_frame_size(int64_t width, int64_t height) {
  return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

}  // namespace

int64_t nv12_frame_size(int32_t width, int32_t height) {
  int64_t stride = (static_cast<int64_t>(width) + 1) & ~int64_t{1};
  return (height + (static_cast<int64_t>(height) + 1) / 2) * stride;
}

std::optional<VideoSource> VideoSource::open(const std::string &path,
                                             const std::optional<VideoFormat> &raw_format) {
  VideoSource source;
  if (PngSequence::names_sequence(path)) {
    source.png_ = PngSequence::open(path);
    if (!source.png_) return std::nullopt;
    source.format_.width = source.png_->width();
    source.format_.height = source.png_->height();
    if (raw_format) {
      source.format_.fps_num = raw_format->fps_num;
      source.format_.fps_den = raw_format->fps_den;
    }
    source.frame_count_hint_ = source.png_->count();
    return source;
  }
  source.in_.open(path, std::ios::binary);
  if (!source.in_) {
    error("cannot read " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::error_code failed;
  if (std::filesystem::is_directory(path, failed)) {
    error("cannot read " + path + ": " + std::strerror(EISDIR));
    return std::nullopt;
  }
  // -1 where the size is unknown (a pipe): then the frames are simply read.
  const auto size = std::filesystem::file_size(path, failed);
  const int64_t file_size = failed ? -1 : static_cast<int64_t>(size);
  char start[sizeof kY4mSignature - 1] = {};
  source.in_.read(start, sizeof start);
  bool is_y4m = source.in_.gcount() == static_cast<std::streamsize>(sizeof start) &&
                std::memcmp(start, kY4mSignature, sizeof start) == 0;
  source.in_.clear();
  source.in_.seekg(0);
  int64_t header_bytes = 0, marker_bytes = 0;
  if (is_y4m) {
    const auto line = read_line(source.in_, 4096);
    if (!line) {
      error("Y4M header line has no end");
      return std::nullopt;
    }
    auto header = parse_y4m_header(*line);
    if (!header) return std::nullopt;
    source.y4m_ = true;
    source.format_ = header->format;
    header_bytes = static_cast<int64_t>(line->size()) + 1;
    marker_bytes = std::strlen(kFrameMarker) + 1;
  } else {
    if (!raw_format || raw_format->width <= 0 || raw_format->height <= 0) {
      error(path + " is not Y4M: raw NV12 needs --size WxH");
      return std::nullopt;
    }
    source.format_ = *raw_format;
  }
  // Judged before any frame buffer exists: a header may name a picture far
  // larger than the file.
  const int64_t frame =
      marker_bytes + packed_frame_size(source.format_.width, source.format_.height);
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

bool VideoSource::next(std::vector<uint8_t> &nv12) {
  if (failed_) return false;
  if (png_) {
    RgbaImage image;
    if (!png_->next(image)) return false;
    // The encoder's own arithmetic: BT.709, limited range.
    const size_t w = static_cast<size_t>(format_.width), h = static_cast<size_t>(format_.height);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    planar_.resize(w * h + 2 * cw * ch);
    quorix_rgba_to_i420(image.pixels.data(), 0, format_.width, format_.height, planar_.data(),
                        planar_.data() + w * h, planar_.data() + w * h + cw * ch, 0, 1, 0);
    interleave_planar(nv12);
    return true;
  }
  if (y4m_) return next_y4m(nv12);
  if (!read_packed_frame("raw NV12")) return false;
  nv12.resize(static_cast<size_t>(nv12_frame_size(format_.width, format_.height)));
  copy_luma(nv12);
  // A packed chroma row of whole (U, V) pairs is exactly one stride wide.
  const size_t w = static_cast<size_t>(format_.width), h = static_cast<size_t>(format_.height);
  std::memcpy(nv12.data() + h * ((w + 1) & ~size_t{1}), planar_.data() + w * h,
              planar_.size() - w * h);
  return true;
}

bool VideoSource::read_packed_frame(const char *kind) {
  planar_.resize(static_cast<size_t>(packed_frame_size(format_.width, format_.height)));
  in_.read(reinterpret_cast<char *>(planar_.data()), static_cast<std::streamsize>(planar_.size()));
  if (in_.gcount() == static_cast<std::streamsize>(planar_.size())) return true;
  if (in_.gcount() != 0)
    error(std::string(kind) + " input ends inside a frame; the partial frame is dropped");
  failed_ = true;
  return false;
}

// Luma rows of planar_ at the encoder's even stride; an odd last column is
// repeated into the padding.
void VideoSource::copy_luma(std::vector<uint8_t> &nv12) const {
  const size_t w = static_cast<size_t>(format_.width), h = static_cast<size_t>(format_.height);
  const size_t stride = (w + 1) & ~size_t{1};
  for (size_t row = 0; row < h; ++row) {
    uint8_t *out = nv12.data() + row * stride;
    std::memcpy(out, planar_.data() + row * w, w);
    if (stride > w) out[w] = out[w - 1];
  }
}

bool VideoSource::next_y4m(std::vector<uint8_t> &nv12) {
  if (in_.peek() == std::char_traits<char>::eof()) return false;
  const auto marker = read_line(in_, 1024);
  if (!marker && in_.eof()) {
    error("Y4M input ends inside a frame header; the partial frame is dropped");
    failed_ = true;
    return false;
  }
  if (!marker || marker->compare(0, std::strlen(kFrameMarker), kFrameMarker) != 0) {
    error("Y4M frame marker missing: the header does not match the frames");
    failed_ = damaged_ = true;
    return false;
  }
  if (!read_packed_frame("Y4M")) return false;
  interleave_planar(nv12);
  return true;
}

bool VideoSource::next_rgba(std::vector<uint8_t> &rgba) {
  if (png_ && !failed_) {
    RgbaImage image;
    if (!png_->next(image)) return false;
    rgba = std::move(image.pixels);
    return true;
  }
  std::vector<uint8_t> nv12;
  if (!next(nv12)) return false;
  const int32_t stride = static_cast<int32_t>((format_.width + 1) & ~1);
  rgba.resize(static_cast<size_t>(format_.width) * format_.height * 4);
  quorix_nv12_to_rgba(nv12.data(), nv12.data() + static_cast<size_t>(stride) * format_.height,
                      stride, stride, format_.width, format_.height, rgba.data(), 0, 1);
  return true;
}

// I420 planes of the frame (planar_), interleaved into NV12.
void VideoSource::interleave_planar(std::vector<uint8_t> &nv12) const {
  nv12.resize(static_cast<size_t>(nv12_frame_size(format_.width, format_.height)));
  copy_luma(nv12);
  const size_t w = static_cast<size_t>(format_.width), h = static_cast<size_t>(format_.height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2, stride = (w + 1) & ~size_t{1};
  const uint8_t *u = planar_.data() + w * h;
  const uint8_t *v = u + cw * ch;
  uint8_t *chroma = nv12.data() + h * stride;
  for (size_t row = 0; row < ch; ++row)
    for (size_t col = 0; col < cw; ++col) {
      chroma[row * stride + 2 * col] = u[row * cw + col];
      chroma[row * stride + 2 * col + 1] = v[row * cw + col];
    }
}

bool write_synthetic_y4m(const std::string &path, const VideoFormat &format, int frames) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error("cannot write " + path);
    return false;
  }
  const int w = format.width, h = format.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  out << "YUV4MPEG2 W" << w << " H" << h << " F" << format.fps_num << ":" << format.fps_den
      << " Ip A1:1 C420jpeg\n";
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
