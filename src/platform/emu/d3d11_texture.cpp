// Textures in system memory and direct access to their pixels.
#include "platform/emu/d3d11_access.h"
#include "platform/emu/d3d11_objects.h"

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

TextureMemory::TextureMemory(const D3D11_TEXTURE2D_DESC &texture_desc)
    : desc(texture_desc),
      row_pitch(texture_row_pitch(texture_desc)),
      rows(texture_rows(texture_desc)),
      bytes_(subresource_size() * texture_desc.ArraySize) {}

Texture2D::Texture2D(ComRef<Device> device, std::shared_ptr<TextureMemory> memory)
    : mapped(memory->desc.ArraySize, false),
      device_(std::move(device)),
      memory_(std::move(memory)) {}

void Texture2D::GetDevice(ID3D11Device **device) {
  if (device) *device = ComRef<ID3D11Device>(device_).detach();
}

void Texture2D::GetType(D3D11_RESOURCE_DIMENSION *dimension) {
  if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC *desc) {
  if (desc) *desc = memory_->desc;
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
