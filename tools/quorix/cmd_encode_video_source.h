// Frames for `quorix encode-video`: a Y4M stream (4:2:0, 4:2:2, 4:4:4 in 8
// or 10 bits, or mono), raw YUV of one layout (I420 unless the name ends in
// .nv12 or --layout says otherwise) or a numbered PNG sequence, read one
// frame at a time and handed out in the encoder's NV12 layout (stride = width
// rounded up to even, (height + 1) / 2 chroma rows right below the luma) or
// as RGBA. Samples that are not 8-bit 4:2:0 are converted to it; YUV and RGB
// meet through the library's converters with the colour set_colour names.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd_encode_video_png_sequence.h"
#include "cmd_yuv_layouts.h"
#include "colour.h"

namespace quorix::cli {

// Largest picture side either input format may name.
inline constexpr int32_t kMaxVideoSide = 16384;

struct VideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps_num = 30;
  int32_t fps_den = 1;
  int32_t sar_num = 0;  // pixel aspect; 0 when unknown
  int32_t sar_den = 0;
};

// What the input says about its frames, for the summary and the stream's
// colour description.
struct SourceFacts {
  std::string kind;     // "Y4M", "raw", "PNG sequence"
  bool rgb = false;     // PNG pictures
  std::string samples;  // "8-bit 4:2:0 (i420)", "16-bit RGBA"
  YuvLayout layout = YuvLayout::kI420;
  std::optional<bool> full_range;  // Y4M's XCOLORRANGE
  int chroma_location = -1;        // Y4M's C tag, as ITU-T H.273 numbers it
  bool has_alpha = false;          // the first picture held transparency
  bool converted() const { return !rgb && !is_8bit_420(layout); }
};

// Bytes of one NV12 frame in the encoder's layout.
int64_t nv12_frame_size(int32_t width, int32_t height);

class VideoSource {
 public:
  // A PNG sequence when `path` holds a %d, Y4M when the input starts with
  // its signature, else raw YUV of `raw_format` (which then needs a size)
  // in `raw_layout` (I420, or NV12 for a .nv12 name, when not given). "-"
  // reads standard input. Prints the reason and returns nullopt on failure.
  static std::optional<VideoSource> open(const std::string &path,
                                         const std::optional<VideoFormat> &raw_format,
                                         std::optional<YuvLayout> raw_layout);

  const VideoFormat &format() const { return format_; }
  const SourceFacts &facts() const { return facts_; }
  void set_frame_rate(int32_t num, int32_t den) {
    format_.fps_num = num;
    format_.fps_den = den;
  }
  // The colour of the YUV side where the frames meet RGB: what PNG pictures
  // are converted into, what YUV frames are read as for RGBA.
  void set_colour(const Colour &colour) { colour_ = colour; }
  // Frames the input holds, judged from its size (for progress); 0 when
  // unknown.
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
  // Reads one frame as the input packs it into planar_; false at the end.
  bool read_frame();
  std::istream &in() { return *in_; }

  std::unique_ptr<std::istream> owned_;
  std::istream *in_ = nullptr;
  VideoFormat format_;
  SourceFacts facts_;
  Colour colour_;
  bool y4m_ = false;
  bool failed_ = false;   // nothing more to read
  bool damaged_ = false;  // ... because the stream is broken
  int64_t frame_count_hint_ = 0;
  std::string pending_;  // bytes read before the first frame, not yet handed out
  std::vector<uint8_t> planar_;
  std::optional<PngSequence> png_;
};

// Writes `frames` frames of a moving synthetic picture as Y4M (4:2:0), the
// demo's own media.
bool write_synthetic_y4m(const std::string &path, const VideoFormat &format, int frames);

}  // namespace quorix::cli
