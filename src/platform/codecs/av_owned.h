// Owning pointers to libavcodec's objects, each released with its own free
// function, for the transforms' codec wrappers.
#pragma once

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::codecs {

struct AvCodecContextFree {
  void operator()(AVCodecContext *context) const;
};
struct AvFrameFree {
  void operator()(AVFrame *frame) const;
};
struct AvPacketFree {
  void operator()(AVPacket *packet) const;
};

using OwnedCodecContext = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using OwnedFrame = std::unique_ptr<AVFrame, AvFrameFree>;
using OwnedPacket = std::unique_ptr<AVPacket, AvPacketFree>;

}  // namespace platform::codecs
