// How `quorix encode-video` hands its frames to the encoder: NV12 from
// memory, B8G8R8A8 textures of a device of the tool's own converted on the
// encoder's GPU, or NV12 textures shared by NT handle. The devices and
// textures are made through the platform library, as a Windows host makes
// them through the system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmd_encode_video_source.h"
#include "quorix_codecs.h"

namespace quorix::cli {

enum class InputRoute { kMemory, kTexture, kSharedNv12 };

// The route named on the command line ("memory", "texture", "shared-nv12").
bool parse_input_route(const std::string &name, InputRoute &route);
const char *input_route_name(InputRoute route);

class FrameSender {
 public:
  virtual ~FrameSender() = default;
  // Takes the source's next frame; false at its end.
  virtual bool load(VideoSource &source) = 0;
  // Sends the loaded frame (again, after back-pressure): 0, 1 or -1 as the
  // library's send.
  virtual int32_t send(VideoEncoderShim *encoder, int64_t timestamp_us, int32_t clean_point) = 0;
  // The packet of the frame sent at `timestamp_us` came out of the encoder.
  virtual void packet_out(int64_t /*timestamp_us*/) {}
  // Textures the route filled frames into (0 for memory).
  virtual int32_t textures() const { return 0; }
};

// A sender for frames of `format`; null (after printing why) when the
// route's device or textures cannot be made.
std::unique_ptr<FrameSender> make_frame_sender(InputRoute route, const VideoFormat &format);

}  // namespace quorix::cli
