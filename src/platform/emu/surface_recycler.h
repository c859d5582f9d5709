// Shareable texture memory a device made and got back, kept mapped for the
// device's next texture of the same size, as a driver keeps a heap of video
// memory. Pages mapped afresh cost far more on first touch than pages that
// stay mapped, so a stream of same-size shareable textures (a decoder's
// captured frames) reuses the same few surfaces.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d11.h"

namespace platform::emu {

class SharedSurface;

class SurfaceRecycler {
 public:
  SurfaceRecycler();
  ~SurfaceRecycler();
  SurfaceRecycler(const SurfaceRecycler &) = delete;
  SurfaceRecycler &operator=(const SurfaceRecycler &) = delete;

  // A kept surface of exactly `pixel_bytes`, described anew by `desc`; null
  // when none is kept.
  std::unique_ptr<SharedSurface> take(const D3D11_TEXTURE2D_DESC &desc, std::size_t pixel_bytes);
  // Keeps `surface` for a later texture, unless anything but this mapping
  // still holds its memory (an NT handle, another process): that memory must
  // stay as it is, so it is let go.
  void give(std::unique_ptr<SharedSurface> surface);

 private:
  // A few frames in flight are all a device needs back at once.
  static constexpr std::size_t kMaxKept = 8;

  std::mutex mutex_;
  std::vector<std::unique_ptr<SharedSurface>> kept_;
};

}  // namespace platform::emu
