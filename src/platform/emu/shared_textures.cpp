#include "platform/emu/shared_textures.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/emu/d3d11_objects.h"
#include "platform/emu/shared_surface.h"
#include "platform/emu/surface_recycler.h"

namespace platform::emu {
namespace {

// Legacy handles are values no descriptor's NT handle can take (those stay
// below 2^31), so neither kind of handle is mistaken for the other.
constexpr std::uintptr_t kFirstLegacyHandle = std::uintptr_t{1} << 32;
constexpr std::uintptr_t kLegacyHandleStep = 4;

struct Registry {
  std::mutex mutex;
  std::map<SharedSurface::Identity, std::weak_ptr<TextureMemory>> by_identity;
  std::map<std::uintptr_t, std::weak_ptr<TextureMemory>> by_legacy_handle;
  std::uintptr_t next_legacy_handle = kFirstLegacyHandle;

  // Drops the entries of memories no texture uses any more.
  template <typename Map>
  static void prune(Map &map) {
    std::erase_if(map, [](const auto &entry) { return entry.second.expired(); });
  }
};

Registry &registry() {
  static Registry *instance = new Registry;  // used until the process ends
  return *instance;
}

// Whether a surface opened from a descriptor describes a texture this
// adapter could have made, with exactly the pixels it needs.
bool usable_surface(const SharedSurface &surface) {
  const D3D11_TEXTURE2D_DESC &desc = surface.desc();
  return valid_texture_desc(desc) && (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) &&
         texture_bytes(desc) == surface.pixel_bytes();
}

}  // namespace

HRESULT create_shared_memory(const D3D11_TEXTURE2D_DESC &desc,
                             const std::shared_ptr<SurfaceRecycler> &recycler,
                             std::shared_ptr<TextureMemory> *memory) {
  const std::size_t bytes = texture_bytes(desc);
  std::unique_ptr<SharedSurface> surface = recycler ? recycler->take(desc, bytes) : nullptr;
  if (!surface) surface = SharedSurface::create(desc, bytes);
  if (!surface) return E_OUTOFMEMORY;
  const SharedSurface::Identity identity = surface->identity();
  try {
    auto made = std::make_shared<TextureMemory>(std::move(surface), recycler);
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    Registry::prune(r.by_identity);
    r.by_identity[identity] = made;
    *memory = std::move(made);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT open_shared_memory(int fd, std::shared_ptr<TextureMemory> *memory) {
  SharedSurface::Identity identity{};
  if (!SharedSurface::identify(fd, &identity)) return E_INVALIDARG;
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  auto known = r.by_identity.find(identity);
  if (known != r.by_identity.end()) {
    if (std::shared_ptr<TextureMemory> alive = known->second.lock()) {
      // Only NT-shared textures are opened by descriptor.
      if (!(alive->desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE)) return E_INVALIDARG;
      *memory = std::move(alive);
      return S_OK;
    }
  }
  std::unique_ptr<SharedSurface> surface = SharedSurface::open(fd);
  if (!surface || !usable_surface(*surface)) return E_INVALIDARG;
  try {
    auto opened =
        std::make_shared<TextureMemory>(std::move(surface), std::weak_ptr<SurfaceRecycler>{});
    Registry::prune(r.by_identity);
    r.by_identity[identity] = opened;
    *memory = std::move(opened);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HANDLE legacy_handle_of(const std::shared_ptr<TextureMemory> &memory) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  if (memory->legacy_handle == 0) {
    Registry::prune(r.by_legacy_handle);
    try {
      r.by_legacy_handle[r.next_legacy_handle] = memory;
    } catch (...) {
      return nullptr;
    }
    memory->legacy_handle = r.next_legacy_handle;
    r.next_legacy_handle += kLegacyHandleStep;
  }
  return reinterpret_cast<HANDLE>(memory->legacy_handle);
}

std::shared_ptr<TextureMemory> memory_of_legacy_handle(HANDLE handle) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.by_legacy_handle.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == r.by_legacy_handle.end() ? nullptr : found->second.lock();
}

}  // namespace platform::emu
