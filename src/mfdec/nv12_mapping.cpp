// Reading a received texture back as packed NV12 through the handle's
// staging texture, and giving a received frame back.
#include <algorithm>
#include <cstring>

#include "mfdec/operations.h"

namespace quorix::mfdec {
namespace {

// The region to read, in the texture's pixels.
struct Region {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

// A CPU-readable texture of the size and format of `desc`, kept between
// calls and made again only when the size changes. Null when none can be made.
ID3D11Texture2D *staging_for(VideoDecoderShim &decoder, const D3D11_TEXTURE2D_DESC &source) {
  const auto width = static_cast<int32_t>(source.Width);
  const auto height = static_cast<int32_t>(source.Height);
  if (decoder.staging_texture && decoder.staging_width == width && decoder.staging_height == height)
    return decoder.staging_texture.get();
  decoder.staging_texture.reset();
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = source.Width;
  desc.Height = source.Height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = source.Format;
  desc.SampleDesc = source.SampleDesc;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (FAILED(decoder.device->CreateTexture2D(&desc, nullptr, decoder.staging_texture.put()))) {
    decoder.staging_texture.reset();
    return nullptr;
  }
  decoder.staging_width = width;
  decoder.staging_height = height;
  return decoder.staging_texture.get();
}

void copy_rows(uint8_t *destination, const uint8_t *source, size_t pitch, int64_t rows,
               int64_t width) {
  for (int64_t row = 0; row < rows; ++row) {
    std::memcpy(destination, source, static_cast<size_t>(width));
    destination += width;
    source += pitch;
  }
}

}  // namespace

int32_t map_nv12_region(VideoDecoderShim *decoder, ID3D11Texture2D *texture, int32_t x, int32_t y,
                        int32_t w, int32_t h, uint8_t *destination, int32_t capacity) noexcept {
  if (!decoder || !texture || !destination) return -1;
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // Read as NV12: a texture of another layout lacks the chroma rows read below.
  if (desc.Format != DXGI_FORMAT_NV12) return -1;
  const int64_t texture_width = desc.Width, texture_height = desc.Height;
  Region region{0, 0, texture_width, texture_height};
  if (w > 0 && h > 0) {
    region = {x & ~int64_t{1}, y & ~int64_t{1}, w, h};
    if (region.x < 0 || region.y < 0) return -3;
  }
  if (region.x >= texture_width || region.y >= texture_height) return -3;
  region.width = std::min(region.width, texture_width - region.x);
  region.height = std::min(region.height, texture_height - region.y);
  const int64_t chroma_rows = (region.height + 1) / 2;
  const int64_t needed = (region.height + chroma_rows) * region.width;
  if (capacity < needed) return -2;

  ID3D11Texture2D *staging = staging_for(*decoder, desc);
  if (!staging) return -1;
  decoder->context->CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(decoder->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)) || !mapped.pData)
    return -1;
  const auto *image = static_cast<const uint8_t *>(mapped.pData);
  const size_t pitch = mapped.RowPitch;
  copy_rows(destination, image + region.y * pitch + region.x, pitch, region.height, region.width);
  // The interleaved chroma plane starts Height rows below the first luma row.
  const uint8_t *chroma = image + static_cast<size_t>(texture_height) * pitch;
  copy_rows(destination + region.height * region.width, chroma + (region.y / 2) * pitch + region.x,
            pitch, chroma_rows, region.width);
  decoder->context->Unmap(staging, 0);
  return static_cast<int32_t>(needed);
}

void release_frame(HANDLE shared_handle, ID3D11Texture2D *texture) noexcept {
  if (shared_handle) CloseHandle(shared_handle);
  if (texture) texture->Release();
}

}  // namespace quorix::mfdec
