// Where `quorix decode-video` puts the pictures: a Y4M file (4:2:0, one
// size), raw NV12 (each picture packed, its display area only), or a PNG
// sequence through the library's NV12 -> RGBA converter.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cmd_decode_video_source.h"

namespace quorix::cli {

class DecodedFrameWriter {
 public:
  // The kind follows OUT: *.y4m, *.nv12 or *.yuv, a pattern *%...d*.png, or
  // a directory (frame_%04d.png in it). Prints why and returns nullptr when
  // OUT names none of these or cannot be written.
  static std::unique_ptr<DecodedFrameWriter> open(const std::string &out, const StreamFacts &facts);
  virtual ~DecodedFrameWriter() = default;

  // One picture: packed NV12 (pitch = width, (height + 1) / 2 chroma rows).
  // Prints why on failure.
  virtual bool write(const std::vector<uint8_t> &nv12, int width, int height) = 0;
  // Flushes what is buffered; prints why on failure.
  virtual bool finish() = 0;
  // Removes what was written (a failed run leaves nothing half made).
  virtual void discard() = 0;
  virtual std::string kind() const = 0;
};

}  // namespace quorix::cli
