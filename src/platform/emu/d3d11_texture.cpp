// Textures in system memory, their sharing and keyed mutex, and direct
// access to their pixels.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/emu/d3d11_access.h"
#include "platform/emu/d3d11_objects.h"
#include "platform/emu/nt_handle.h"
#include "platform/emu/shared_surface.h"
#include "platform/emu/surface_recycler.h"
#include "platform/emu/shared_textures.h"

namespace platform::emu {

namespace {

// Rows are padded like a GPU's: a row pitch that is a multiple of 256 bytes.
constexpr UINT kPitchAlignment = 256;

UINT bytes_per_pixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_R8_UNORM:
      return 1;
    case DXGI_FORMAT_P010:
    case DXGI_FORMAT_R8G8_UNORM:
      return 2;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return 4;
    default:
      return 0;
  }
}

bool is_two_plane(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010;
}

}  // namespace

UINT texture_rows(const D3D11_TEXTURE2D_DESC &desc) {
  return is_two_plane(desc.Format) ? desc.Height + desc.Height / 2 : desc.Height;
}

UINT texture_row_bytes(const D3D11_TEXTURE2D_DESC &desc) {
  return desc.Width * bytes_per_pixel(desc.Format);
}

UINT texture_row_pitch(const D3D11_TEXTURE2D_DESC &desc) {
  return (texture_row_bytes(desc) + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment;
}

std::size_t texture_bytes(const D3D11_TEXTURE2D_DESC &desc) {
  return std::size_t{texture_row_pitch(desc)} * texture_rows(desc) * desc.ArraySize;
}

bool is_shareable(const D3D11_TEXTURE2D_DESC &desc) {
  return (desc.MiscFlags & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX |
                            D3D11_RESOURCE_MISC_SHARED_NTHANDLE)) != 0;
}

namespace {

// Zeroed bytes through calloc: large blocks come as fresh pages from the
// kernel, zero already and touched only when written, so the surfaces of a
// decoder's pool that are never used cost nothing. kPixelAlignment more, so
// that the pixels can start where SIMD code wants them.
constexpr std::size_t kPixelAlignment = 64;

BYTE *zeroed_bytes(std::size_t size) {
  void *bytes = std::calloc(size + kPixelAlignment, 1);
  if (!bytes) throw std::bad_alloc();
  return static_cast<BYTE *>(bytes);
}

BYTE *aligned_pixels(BYTE *bytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(bytes);
  return bytes + (kPixelAlignment - address % kPixelAlignment) % kPixelAlignment;
}

}  // namespace

void TextureMemory::FreeBytes::operator()(BYTE *bytes) const {
  std::free(bytes);
}

TextureMemory::TextureMemory(const D3D11_TEXTURE2D_DESC &texture_desc)
    : desc(texture_desc),
      row_pitch(texture_row_pitch(texture_desc)),
      rows(texture_rows(texture_desc)),
      heap_(zeroed_bytes(texture_bytes(texture_desc))),
      bytes_(aligned_pixels(heap_.get())) {}

TextureMemory::TextureMemory(std::unique_ptr<SharedSurface> surface,
                             std::weak_ptr<SurfaceRecycler> recycler)
    : desc(surface->desc()),
      row_pitch(texture_row_pitch(surface->desc())),
      rows(texture_rows(surface->desc())),
      surface_(std::move(surface)),
      recycler_(std::move(recycler)),
      bytes_(surface_->pixels()) {}

TextureMemory::~TextureMemory() {
  if (std::shared_ptr<SurfaceRecycler> recycler = recycler_.lock()) {
    recycler->give(std::move(surface_));
  }
}

namespace {
std::atomic<std::uint64_t> next_texture_serial{1};
}  // namespace

Texture2D::Texture2D(ComRef<Device> device, std::shared_ptr<TextureMemory> memory)
    : mapped(memory->desc.ArraySize, false),
      device_(std::move(device)),
      memory_(std::move(memory)),
      serial_(next_texture_serial.fetch_add(1, std::memory_order_relaxed)) {}

Texture2D::~Texture2D() {
  // A keyed mutex this object still holds is abandoned: nobody can release it now.
  SharedSurface *surface = memory_->shared();
  if (surface && (memory_->desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) {
    forget_keyed_mutex_owner(surface->keyed_mutex(), serial_);
  }
}

void *Texture2D::find_interface(REFIID iid) {
  if (iid == IID_IDXGIKeyedMutex &&
      !(memory_->desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) {
    return nullptr;
  }
  if (device_->faults().hides_on_textures(iid)) return nullptr;
  return ComObject::find_interface(iid);
}

void Texture2D::GetDevice(ID3D11Device **device) {
  if (device) *device = ComRef<ID3D11Device>(device_).detach();
}

void Texture2D::GetType(D3D11_RESOURCE_DIMENSION *dimension) {
  if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC *desc) {
  if (desc) *desc = memory_->desc;
}

HRESULT Texture2D::GetSharedHandle(HANDLE *shared_handle) {
  if (!shared_handle) return E_INVALIDARG;
  *shared_handle = nullptr;
  HRESULT hr = device_->faults().sharing(SharingRoute::get_shared_handle);
  if (FAILED(hr)) return hr;
  // Only resources shared the legacy way have such a handle; NT-handle ones
  // are shared through CreateSharedHandle alone.
  const UINT misc = memory_->desc.MiscFlags;
  if (!memory_->shared() || (misc & D3D11_RESOURCE_MISC_SHARED_NTHANDLE)) {
    return DXGI_ERROR_INVALID_CALL;
  }
  *shared_handle = legacy_handle_of(memory_);
  return *shared_handle ? S_OK : E_OUTOFMEMORY;
}

HRESULT Texture2D::CreateSharedHandle(const SECURITY_ATTRIBUTES *attributes, DWORD, LPCWSTR name,
                                      HANDLE *handle) {
  if (!handle) return E_INVALIDARG;
  *handle = nullptr;
  HRESULT hr = device_->faults().sharing(SharingRoute::create_shared_handle);
  if (FAILED(hr)) return hr;
  if (!memory_->shared() || !(memory_->desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE)) {
    return E_INVALIDARG;
  }
  if (name) return E_NOTIMPL;  // named handles are not offered here
  // The access rights are not enforced: every holder maps the pixels and the
  // keyed mutex read-write.
  const int fd = memory_->shared()->duplicate(attributes && attributes->bInheritHandle);
  if (fd < 0) return E_OUTOFMEMORY;
  *handle = handle_from_fd(fd);
  return S_OK;
}

HRESULT Texture2D::AcquireSync(UINT64 key, DWORD milliseconds) {
  if (!memory_->shared()) return E_FAIL;
  return acquire_keyed_mutex(memory_->shared()->keyed_mutex(), serial_, key, milliseconds);
}

HRESULT Texture2D::ReleaseSync(UINT64 key) {
  if (!memory_->shared()) return E_FAIL;
  return release_keyed_mutex(memory_->shared()->keyed_mutex(), serial_, key);
}

Texture2D *as_texture(ID3D11Resource *resource) {
  return dynamic_cast<Texture2D *>(resource);
}

bool is_emulated_texture(ID3D11Texture2D *texture) {
  return as_texture(texture) != nullptr;
}

bool texture_belongs_to(ID3D11Texture2D *texture, ID3D11Device *device) {
  Texture2D *emulated = as_texture(texture);
  return emulated && device && static_cast<ID3D11Device *>(emulated->device()) == device;
}

TextureAccess::TextureAccess(ID3D11Texture2D *texture, UINT subresource) {
  Texture2D *emulated = as_texture(texture);
  if (!emulated || subresource >= emulated->memory()->desc.ArraySize) return;
  memory_ = emulated->memory();
  lock_ = std::unique_lock(memory_->mutex);
  data_ = memory_->subresource(subresource);
  row_pitch_ = memory_->row_pitch;
  rows_ = memory_->rows;
  desc_ = memory_->desc;
}

TextureAccess::~TextureAccess() = default;

}  // namespace platform::emu
