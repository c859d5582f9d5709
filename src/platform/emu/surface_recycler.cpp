#include "platform/emu/surface_recycler.h"

#include <algorithm>

#include "platform/emu/shared_surface.h"

namespace platform::emu {

SurfaceRecycler::SurfaceRecycler() = default;
SurfaceRecycler::~SurfaceRecycler() = default;

std::unique_ptr<SharedSurface> SurfaceRecycler::take(const D3D11_TEXTURE2D_DESC &desc,
                                                     std::size_t pixel_bytes) {
  std::unique_ptr<SharedSurface> surface;
  {
    std::lock_guard lock(mutex_);
    auto fits = std::find_if(kept_.rbegin(), kept_.rend(),
                             [&](const auto &kept) { return kept->pixel_bytes() == pixel_bytes; });
    if (fits == kept_.rend()) return nullptr;
    surface = std::move(*fits);
    kept_.erase(std::next(fits).base());
  }
  if (!surface->describe_anew(desc)) return nullptr;
  return surface;
}

void SurfaceRecycler::give(std::unique_ptr<SharedSurface> surface) {
  if (!surface || !surface->reusable()) return;
  std::unique_ptr<SharedSurface> dropped;  // unmapped outside the lock
  std::lock_guard lock(mutex_);
  try {
    if (kept_.size() >= kMaxKept) {
      dropped = std::move(kept_.front());
      kept_.erase(kept_.begin());
    }
    kept_.push_back(std::move(surface));
  } catch (...) {
    // Nothing kept: the surface is unmapped as it goes out of scope.
  }
}

}  // namespace platform::emu
