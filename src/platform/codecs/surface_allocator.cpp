#include "platform/codecs/surface_allocator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "platform/d3d11.h"
#include "platform/codecs/picture_format.h"
#include "platform/emu/d3d11_access.h"

namespace platform::codecs {
namespace {

// What libavcodec's own allocator adds to each plane: room for SIMD reads
// past the last row.
constexpr size_t kPlanePadding = 16 + 64;

size_t align_up(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The surface's hold on a picture's luma, let go with the picture's buffer.
struct DecoderHold {
  std::shared_ptr<SurfacePool> pool;
  UINT index;
};

void let_go_of_surface(void *opaque, uint8_t *) {
  std::unique_ptr<DecoderHold> hold(static_cast<DecoderHold *>(opaque));
  hold->pool->release_from_decoder(hold->index);
}

// The luma in a free surface of `pool`, or null.
AVBufferRef *surface_luma(const std::shared_ptr<SurfacePool> &pool, size_t luma_bytes) {
  const std::optional<SurfacePool::DecoderSurface> surface = pool->acquire_for_decoder();
  if (!surface) return nullptr;
  auto hold = std::make_unique<DecoderHold>(DecoderHold{pool, surface->index});
  if (luma_bytes <= surface->bytes) {
    if (AVBufferRef *buffer =
            av_buffer_create(surface->luma, luma_bytes, let_go_of_surface, hold.get(), 0)) {
      hold.release();  // the buffer's now
      return buffer;
    }
  }
  pool->release_from_decoder(surface->index);
  return nullptr;
}

}  // namespace

SurfaceAllocator::SurfaceAllocator(std::function<std::shared_ptr<SurfacePool>()> current_pool)
    : current_pool_(std::move(current_pool)) {}

SurfaceAllocator::~SurfaceAllocator() {
  drop(own_);
}

void SurfaceAllocator::drop(OwnPlanes &planes) {
  // Buffers still out keep their pool until they come back.
  av_buffer_pool_uninit(&planes.luma);
  av_buffer_pool_uninit(&planes.chroma);
  planes = OwnPlanes{};
}

int SurfaceAllocator::allocate(AVCodecContext &context, AVFrame &frame) {
  if (frame.width <= 0 || frame.height <= 0) return AVERROR(EINVAL);
  // The surface these pictures go out in, and the strides of its memory.
  const std::optional<SurfaceFormat> surface = surface_format_of(
      PictureFormat{frame.width, frame.height, {0, 0, frame.width, frame.height}});
  if (!surface) return AVERROR(EINVAL);
  const size_t pitch = emu::texture_row_pitch(
      CD3D11_TEXTURE2D_DESC(DXGI_FORMAT_NV12, static_cast<UINT>(surface->width),
                            static_cast<UINT>(surface->height), 1, 1));
  const size_t chroma_pitch = pitch / 2;
  // The size libavcodec decodes into (larger than the picture: some of its
  // code reads a row or two beyond it).
  int width = frame.width, height = frame.height;
  int alignments[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(&context, &width, &height, alignments);
  const auto aligned = [](size_t stride, int alignment) {
    return alignment <= 0 || stride % static_cast<size_t>(alignment) == 0;
  };
  if (static_cast<size_t>(width) > pitch || !aligned(pitch, alignments[0]) ||
      !aligned(chroma_pitch, alignments[1]))
    return AVERROR(EINVAL);
  const size_t luma_bytes = pitch * static_cast<size_t>(height) + kPlanePadding;
  const size_t chroma_plane =
      align_up(chroma_pitch * static_cast<size_t>((height + 1) / 2) + kPlanePadding, 64);

  AVBufferRef *luma = nullptr;
  const std::shared_ptr<SurfacePool> pool = current_pool_ ? current_pool_() : nullptr;
  if (pool && pool->format().width == surface->width && pool->format().height == surface->height)
    luma = surface_luma(pool, luma_bytes);
  AVBufferRef *chroma = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (own_.luma_bytes != luma_bytes || own_.chroma_bytes != 2 * chroma_plane) {
      drop(own_);
      own_.luma_bytes = luma_bytes;
      own_.chroma_bytes = 2 * chroma_plane;
      own_.luma = av_buffer_pool_init(luma_bytes, av_buffer_allocz);
      own_.chroma = av_buffer_pool_init(2 * chroma_plane, av_buffer_allocz);
    }
    if (!luma && own_.luma) luma = av_buffer_pool_get(own_.luma);
    if (own_.chroma) chroma = av_buffer_pool_get(own_.chroma);
  }
  if (!luma || !chroma) {
    av_buffer_unref(&luma);
    av_buffer_unref(&chroma);
    return AVERROR(ENOMEM);
  }
  frame.buf[0] = luma;
  frame.buf[1] = chroma;
  frame.data[0] = luma->data;
  frame.data[1] = chroma->data;
  frame.data[2] = chroma->data + chroma_plane;
  frame.linesize[0] = static_cast<int>(pitch);
  frame.linesize[1] = frame.linesize[2] = static_cast<int>(chroma_pitch);
  frame.extended_data = frame.data;
  return 0;
}

}  // namespace platform::codecs
