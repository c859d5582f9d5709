// Frames for `quorix encode-video`: a Y4M file (4:2:0), raw NV12 (rows
// packed: width luma bytes, then (width + 1) / 2 UV pairs) or a numbered PNG
// sequence, read one frame at a time and handed out in the encoder's NV12
// layout (stride = width rounded up to even, (height + 1) / 2 chroma rows
// right below the luma) or as RGBA. YUV and RGB meet through the library's
// own converters with BT.709 limited-range coefficients, the encoder's.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cmd_encode_video_png_sequence.h"

namespace quorix::cli {

// Largest picture side either input format may name.
inline constexpr int32_t kMaxVideoSide = 16384;

struct VideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps_num = 30;
  int32_t fps_den = 1;
};

// Bytes of one NV12 frame in the encoder's layout.
int64_t nv12_frame_size(int32_t width, int32_t height);

class VideoSource {
 public:
  // A PNG sequence when `path` holds a %d, Y4M when the file starts with its
  // signature, else raw NV12 of `raw_format` (which then needs a size).
  // Prints the reason and returns nullopt on failure.
  static std::optional<VideoSource> open(const std::string &path,
                                         const std::optional<VideoFormat> &raw_format);

  const VideoFormat &format() const { return format_; }
  void set_frame_rate(int32_t num, int32_t den) {
    format_.fps_num = num;
    format_.fps_den = den;
  }
  // Frames the file holds, judged from its size (for progress).
  int64_t frame_count_hint() const { return frame_count_hint_; }
  // Reads the next frame into `nv12`; false at the end (or on a damaged frame,
  // after printing why).
  bool next(std::vector<uint8_t> &nv12);
  // The same, as RGBA (4 bytes a pixel, rows packed).
  bool next_rgba(std::vector<uint8_t> &rgba);
  // The stream broke off in a way that loses frames (a Y4M frame marker
  // missing), rather than ending.
  bool damaged() const { return damaged_ || (png_ && png_->damaged()); }

 private:
  bool next_y4m(std::vector<uint8_t> &nv12);
  // Reads one frame as the file packs it into planar_; false at the end.
  bool read_packed_frame(const char *kind);
  void copy_luma(std::vector<uint8_t> &nv12) const;
  void interleave_planar(std::vector<uint8_t> &nv12) const;
  std::ifstream in_;
  VideoFormat format_;
  bool y4m_ = false;
  bool failed_ = false;   // nothing more to read
  bool damaged_ = false;  // ... because the stream is broken
  int64_t frame_count_hint_ = 0;
  std::vector<uint8_t> planar_;
  std::optional<PngSequence> png_;
};

// Writes `frames` frames of a moving synthetic picture as Y4M (4:2:0), the
// demo's own media.
bool write_synthetic_y4m(const std::string &path, const VideoFormat &format, int frames);

}  // namespace quorix::cli
