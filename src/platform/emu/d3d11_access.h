// Direct access to the pixels of emulated textures, for code that on real
// hardware would read them on the GPU (the async encoder reading its NV12
// input, DXGI surface buffers).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/d3d11.h"

namespace platform::emu {

class TextureMemory;

// Rows of one subresource in memory: Height, plus Height / 2 chroma rows
// right below the luma for NV12 and P010.
UINT texture_rows(const D3D11_TEXTURE2D_DESC &desc);
// Bytes of one row of pixels (without padding): Width x bytes per pixel.
UINT texture_row_bytes(const D3D11_TEXTURE2D_DESC &desc);
// Bytes from one row to the next in memory: the row bytes padded like a
// GPU's, to a multiple of 256.
UINT texture_row_pitch(const D3D11_TEXTURE2D_DESC &desc);

// Whether the texture is one of the emulated adapter's.
bool is_emulated_texture(ID3D11Texture2D *texture);
// Whether an emulated texture was created on `device`.
bool texture_belongs_to(ID3D11Texture2D *texture, ID3D11Device *device);

// Holds an emulated texture's pixels locked for the scope: no copy, map or
// other access of the texture runs meanwhile. valid() is false for a texture
// that is not emulated or a subresource out of range.
class TextureAccess {
 public:
  explicit TextureAccess(ID3D11Texture2D *texture, UINT subresource = 0);
  TextureAccess(const TextureAccess &) = delete;
  TextureAccess &operator=(const TextureAccess &) = delete;
  ~TextureAccess();

  bool valid() const { return data_ != nullptr; }
  BYTE *data() const { return data_; }
  UINT row_pitch() const { return row_pitch_; }
  UINT rows() const { return rows_; }
  std::size_t size() const { return static_cast<std::size_t>(row_pitch_) * rows_; }
  const D3D11_TEXTURE2D_DESC &desc() const { return desc_; }

 private:
  std::shared_ptr<TextureMemory> memory_;
  std::unique_lock<std::mutex> lock_;
  BYTE *data_ = nullptr;
  UINT row_pitch_ = 0;
  UINT rows_ = 0;
  D3D11_TEXTURE2D_DESC desc_{};
};

}  // namespace platform::emu
