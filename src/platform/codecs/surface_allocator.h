// libavcodec's pictures for the device-bound decoder, as a hardware decoder
// writes its pictures: the luma straight into a free surface of the current
// pool when one is free (the picture's chroma alone is then interleaved into
// the surface when it comes out), else into a plane of its own; the chroma
// always into planes of its own. Every picture of one coded size gets the
// strides of a surface of that size, wherever its luma lives.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/codecs/av_video_decoder.h"
#include "platform/codecs/surface_pool.h"

struct AVBufferPool;

namespace platform::codecs {

class SurfaceAllocator final : public PictureAllocator {
 public:
  // `current_pool` gives the pool pictures go out in now (null when none).
  explicit SurfaceAllocator(std::function<std::shared_ptr<SurfacePool>()> current_pool);
  ~SurfaceAllocator() override;
  SurfaceAllocator(const SurfaceAllocator &) = delete;
  SurfaceAllocator &operator=(const SurfaceAllocator &) = delete;

  int allocate(AVCodecContext &context, AVFrame &frame) override;

 private:
  // Buffers of the planes kept in memory of their own, for one coded size.
  struct OwnPlanes {
    size_t luma_bytes = 0;
    size_t chroma_bytes = 0;  // both chroma planes, one after the other
    AVBufferPool *luma = nullptr;
    AVBufferPool *chroma = nullptr;
  };
  void drop(OwnPlanes &planes);

  const std::function<std::shared_ptr<SurfacePool>()> current_pool_;
  // A leaf (rank 6 of lock_hierarchy.h), taken on libavcodec's threads.
  std::mutex mutex_;
  OwnPlanes own_;
};

}  // namespace platform::codecs
