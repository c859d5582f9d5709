/*
 * Output surfaces are the slices of one NV12 texture array, and a record per slice under mutex_
 * tracks who still needs it: samples by a count, the decoder by a flag. A surface is taken by
 * try_acquire, or by acquire_for_decoder and later claim_decoded, then goes to make_sample, whose
 * sample calls release when it dies. Each return raises changes_ and notifies freed_, which is
 * what waiters watch. The free functions at the end build buffers and samples that belong to no
 * pool.
 */
#include "platform/codecs/surface_pool.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/emu/d3d11_access.h"
#include "platform/emu/sample_release.h"

namespace platform::codecs {
namespace {

// `count` is the array size and there is one mip level, so a subresource index equals the slice
// index; make_sample passes surface indices straight through on that basis.
D3D11_TEXTURE2D_DESC surface_desc(const SurfaceFormat &format, UINT count) {
  return CD3D11_TEXTURE2D_DESC(DXGI_FORMAT_NV12, static_cast<UINT>(format.width),
                               static_cast<UINT>(format.height), count, 1, D3D11_BIND_DECODER);
}

// Writes the picture into one subresource of an NV12 texture at least its
// size; its chroma only when the luma is there already.
HRESULT write_picture(ID3D11Texture2D *texture, UINT index, const DecodedPicture &picture,
                      bool luma_in_place = false) {
  emu::TextureAccess access(texture, index);
  if (!access.valid()) return E_UNEXPECTED;
  const AVFrame &frame = *picture.frame;
  const D3D11_TEXTURE2D_DESC &desc = access.desc();
  // The texture may be larger than the picture but not smaller: 1920x1080 fits a 1920x1088
  // surface, while the reverse is refused before a byte is written.
  if (desc.Format != DXGI_FORMAT_NV12 || desc.Width < static_cast<UINT>(frame.width) ||
      desc.Height < static_cast<UINT>(frame.height))
    return MF_E_INVALIDMEDIATYPE;
  // The chroma plane lies Height rows below the first luma row.
  uint8_t *chroma = access.data() + static_cast<size_t>(access.row_pitch()) * desc.Height;
  // With a pitch of 2048 and a Height of 1088 the chroma starts 2,228,224 bytes in, even for a
  // picture of 1080 rows.
  if (luma_in_place)
    write_nv12_chroma(frame, chroma, access.row_pitch());
  else
    write_nv12(frame, access.data(), chroma, access.row_pitch());
  return S_OK;
}

}  // namespace

std::shared_ptr<SurfacePool> SurfacePool::create(ID3D11Device *device, const SurfaceFormat &format,
                                                 UINT count) {
  if (!device || count == 0) return nullptr;
  const D3D11_TEXTURE2D_DESC desc = surface_desc(format, count);
  ComRef<ID3D11Texture2D> surfaces;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, surfaces.put())) || !surfaces) return nullptr;
  // The pool must be owned by a shared_ptr, because make_sample calls shared_from_this.
  return std::make_shared<SurfacePool>(std::move(surfaces), format, count);
}

SurfacePool::SurfacePool(ComRef<ID3D11Texture2D> surfaces, const SurfaceFormat &format, UINT count)
    : surfaces_(std::move(surfaces)), format_(format), surfaces_in_use_(count) {
  // The memory stays where it is while the texture lives.
  emu::TextureAccess access(surfaces_.get(), 0);
  // Without reachable memory base_ stays null: acquire_for_decoder and claim_decoded then give
  // nothing, while try_acquire still works.
  if (access.valid()) {
    base_ = access.data();
    slice_bytes_ = access.size();
  }
}

bool SurfacePool::try_acquire(UINT &index) {
  std::lock_guard lock(mutex_);
  for (UINT free = 0; free < surfaces_in_use_.size(); ++free) {
    if (surfaces_in_use_[free].free()) {
      // Marked under the same lock as the test, so two callers cannot take one surface.
      surfaces_in_use_[free].holds = 1;
      index = free;
      return true;
    }
  }
  return false;
}

std::optional<SurfacePool::DecoderSurface> SurfacePool::acquire_for_decoder() {
  if (!base_) return std::nullopt;
  std::lock_guard lock(mutex_);
  UINT free_count = 0;
  std::optional<UINT> first_free;
  for (UINT i = 0; i < surfaces_in_use_.size(); ++i) {
    if (!surfaces_in_use_[i].free()) continue;
    ++free_count;
    if (!first_free) first_free = i;
  }
  // The loop counts all free surfaces for this test. With kKeptForOutput at 2, three free surfaces
  // let the decoder take one and leave two; with two free it gets none.
  if (free_count <= kKeptForOutput) return std::nullopt;
  surfaces_in_use_[*first_free].decoder = true;
  return DecoderSurface{*first_free, luma_of(*first_free), slice_bytes_};
}

void SurfacePool::release_from_decoder(UINT index) {
  {
    std::lock_guard lock(mutex_);
    // Only the decoder's flag is cleared: a surface also claimed for a sample stays in use until
    // its holds reach 0.
    if (index < surfaces_in_use_.size()) surfaces_in_use_[index].decoder = false;
    ++changes_;
  }
  freed_.notify_all();
}

std::optional<UINT> SurfacePool::claim_decoded(const uint8_t *luma) {
  // Memory below the array is refused first, since the unsigned offset would otherwise wrap to a
  // huge value.
  if (!base_ || luma < base_) return std::nullopt;
  const size_t offset = static_cast<size_t>(luma - base_);
  // Only the exact start of a slice counts. With slices of 3,342,336 bytes, an offset of 6,684,672
  // is surface 2, while an offset of 100 is refused.
  if (offset % slice_bytes_ != 0) return std::nullopt;
  const size_t index = offset / slice_bytes_;
  std::lock_guard lock(mutex_);
  if (index >= surfaces_in_use_.size() || !surfaces_in_use_[index].decoder) return std::nullopt;
  // Added to rather than set to 1, so that a hold already on the surface is kept.
  ++surfaces_in_use_[index].holds;
  return static_cast<UINT>(index);
}

bool SurfacePool::may_come_back(const std::vector<bool> &named_here) const {
  std::lock_guard lock(mutex_);
  for (UINT i = 0; i < surfaces_in_use_.size(); ++i) {
    // A surface that is free now also counts, and indices past the end of `named_here` count as
    // not named.
    if (!surfaces_in_use_[i].decoder && !(i < named_here.size() && named_here[i])) return true;
  }
  return false;
}

uint64_t SurfacePool::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void SurfacePool::wait_for_change(uint64_t counted) {
  std::unique_lock lock(mutex_);
  // The count is compared under the lock, so a return made since `counted` was read ends the wait
  // at once, and a spurious wakeup goes back to waiting. There is no timeout.
  freed_.wait(lock, [&] { return changes_ != counted; });
}

void SurfacePool::wake() {
  {
    std::lock_guard lock(mutex_);
    // A notification alone would not end a wait, whose condition looks only at the count.
    ++changes_;
  }
  freed_.notify_all();
}

void SurfacePool::release(UINT index) {
  {
    std::lock_guard lock(mutex_);
    // The test for a positive count keeps the 8-bit value from wrapping from 0 to 255, which would
    // leave the surface in use.
    if (index < surfaces_in_use_.size() && surfaces_in_use_[index].holds > 0)
      --surfaces_in_use_[index].holds;
    ++changes_;
  }
  freed_.notify_all();
}

UINT SurfacePool::in_use() const {
  std::lock_guard lock(mutex_);
  UINT count = 0;
  for (const SurfaceUse &use : surfaces_in_use_) count += use.free() ? 0 : 1;
  return count;
}

HRESULT SurfacePool::make_sample(UINT index, const DecodedPicture &picture, bool luma_in_place,
                                 IMFSample **sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  // Until the sample exists, the surface goes back by this path.
  ComRef<IMFSample> made;
  HRESULT hr = write_picture(surfaces_.get(), index, picture, luma_in_place);
  ComRef<IMFMediaBuffer> buffer;
  if (SUCCEEDED(hr))
    hr =
        MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, surfaces_.get(), index, FALSE, buffer.put());
  if (SUCCEEDED(hr)) {
    // The notice holds a reference to the pool, so the pool and its texture outlive every sample
    // still naming a surface.
    std::shared_ptr<SurfacePool> self = shared_from_this();
    hr =
        emu::create_sample_with_release_notice([self, index] { self->release(index); }, made.put());
  }
  if (FAILED(hr)) {
    release(index);
    return hr;
  }
  // From here the sample's release frees the surface, on every path.
  hr = made->AddBuffer(buffer.get());
  if (SUCCEEDED(hr) && picture.timing.time) hr = made->SetSampleTime(*picture.timing.time);
  if (SUCCEEDED(hr) && picture.timing.duration)
    hr = made->SetSampleDuration(*picture.timing.duration);
  // No release call here: dropping `made` fires its notice, and a second release could take away
  // another holder's count.
  if (FAILED(hr)) return hr;
  *sample = made.detach();
  return S_OK;
}

HRESULT make_picture_sample(IMFMediaBuffer *buffer, const FrameTiming &timing, IMFSample **sample) {
  if (!sample) return E_POINTER;
  ComRef<IMFSample> made;
  HRESULT hr = MFCreateSample(made.put());
  if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer);
  if (SUCCEEDED(hr) && timing.time) hr = made->SetSampleTime(*timing.time);
  if (SUCCEEDED(hr) && timing.duration) hr = made->SetSampleDuration(*timing.duration);
  if (SUCCEEDED(hr)) *sample = made.detach();
  return hr;
}

HRESULT make_nv12_texture_buffer(ID3D11Device *device, const SurfaceFormat &format,
                                 const DecodedPicture &picture, IMFMediaBuffer **buffer) {
  if (!device || !buffer) return E_POINTER;
  const D3D11_TEXTURE2D_DESC desc = surface_desc(format, 1);
  ComRef<ID3D11Texture2D> texture;
  HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.put());
  // A lone texture has just slice 0, and both luma and chroma are copied into it.
  if (SUCCEEDED(hr)) hr = write_picture(texture.get(), 0, picture);
  if (SUCCEEDED(hr))
    hr = MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer);
  return hr;
}

HRESULT make_nv12_memory_buffer(const SurfaceFormat &format, const DecodedPicture &picture,
                                IMFMediaBuffer **buffer) {
  if (!buffer) return E_POINTER;
  const AVFrame &frame = *picture.frame;
  if (frame.width > format.width || frame.height > format.height) return MF_E_INVALIDMEDIATYPE;
  const DWORD size = nv12_surface_bytes(format);
  ComRef<IMFMediaBuffer> made;
  HRESULT hr = MFCreateMemoryBuffer(size, made.put());
  if (FAILED(hr)) return hr;
  BYTE *bytes = nullptr;
  hr = made->Lock(&bytes, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  const size_t pitch = static_cast<size_t>(format.width);
  // Rows and columns beyond the picture read as zero when the surface is larger.
  std::memset(bytes, 0, size);
  // The chroma follows the surface's rows, not the picture's: for 1920x1088 it starts at byte
  // 2,088,960.
  write_nv12(frame, bytes, bytes + pitch * static_cast<size_t>(format.height), pitch);
  made->Unlock();
  // A new memory buffer reports a current length of 0 until this is set.
  hr = made->SetCurrentLength(size);
  if (SUCCEEDED(hr)) *buffer = made.detach();
  return hr;
}

}  // namespace platform::codecs
