// Where `quorix decode-video` puts the pictures: a Y4M file (4:2:0, one
// size; "-" is standard output), raw YUV (each picture packed, its display
// area only: I420 unless the name ends in .nv12 or a layout is given), or a
// PNG sequence through the library's NV12 -> RGBA converter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd_decode_video_source.h"
#include "cmd_yuv_layouts.h"
#include "colour.h"

namespace quorix::cli {

class DecodedFrameWriter {
 public:
  // The kind follows OUT: *.y4m or "-", *.yuv or *.nv12 (raw, in `layout`
  // when given: i420 or nv12), a pattern *%...d*.png, or a directory
  // (frame_%04d.png in it). `colour` is the stream's, as the tool takes it:
  // what PNGs are converted with, and the range a Y4M header names when
  // something named it. Prints why and returns nullptr when OUT names none
  // of these or cannot be written.
  static std::unique_ptr<DecodedFrameWriter> open(const std::string &out, const StreamFacts &facts,
                                                  std::optional<YuvLayout> layout,
                                                  const ColourChoice &colour);
  virtual ~DecodedFrameWriter() = default;

  // One picture: packed NV12 (pitch = width, (height + 1) / 2 chroma rows).
  // Prints why on failure.
  virtual bool write(const std::vector<uint8_t> &nv12, int width, int height) = 0;
  // Flushes what is buffered; prints why on failure.
  virtual bool finish() = 0;
  // Removes what was written (a failed run leaves nothing half made).
  virtual void discard() = 0;
  virtual std::string kind() const = 0;
  // The colour taken and what became of it, for the summary.
  virtual std::string colour_use() const = 0;
};

}  // namespace quorix::cli
