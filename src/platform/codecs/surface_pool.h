// A decoder's output surfaces, as hardware decoders keep them: one NV12
// texture array on the bound device whose slices are the surfaces. A sample
// names a surface (its buffer is the array with the slice as subresource);
// the surface stays in use while that sample lives, and a decoder that needs
// one waits until a sample goes rather than overwrite a picture still held.
// The pool's lock is a leaf (rank 6 of lock_hierarchy.h); a wait for a
// surface holds only it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/com_ref.h"
#include "platform/codecs/av_video_decoder.h"
#include "platform/codecs/picture_format.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace platform::codecs {

class SurfacePool : public std::enable_shared_from_this<SurfacePool> {
 public:
  // `count` surfaces of `format` on `device`; null when the texture cannot be made.
  static std::shared_ptr<SurfacePool> create(ID3D11Device *device, const SurfaceFormat &format,
                                             UINT count);

  SurfacePool(ComRef<ID3D11Texture2D> surfaces, const SurfaceFormat &format, UINT count);
  SurfacePool(const SurfacePool &) = delete;
  SurfacePool &operator=(const SurfacePool &) = delete;

  const SurfaceFormat &format() const { return format_; }

  // A free surface into `index`; false when every surface is in use.
  bool try_acquire(UINT &index);
  // Surfaces in use (named by a live sample, or acquired and not yet in one).
  UINT in_use() const;
  UINT size() const { return static_cast<UINT>(busy_.size()); }
  // Counts every surface that comes back and every wake(): read it before
  // try_acquire, then wait_for_change(counted) loses no return between them.
  uint64_t changes() const;
  // Waits until changes() differs from `counted`.
  void wait_for_change(uint64_t counted);
  // Wakes every wait_for_change (the waiter then looks again whether it may wait).
  void wake();

  // Writes the picture into surface `index` (acquired) and makes the sample
  // that names it, with the picture's time; the surface is free again when
  // the sample goes. On failure the surface is free again at once.
  HRESULT make_sample(UINT index, const DecodedPicture &picture, IMFSample **sample);

 private:
  void release(UINT index);

  const ComRef<ID3D11Texture2D> surfaces_;
  const SurfaceFormat format_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<bool> busy_;
  uint64_t changes_ = 0;
};

// A DXGI surface buffer over a new NV12 texture of the surface size on
// `device`, holding the picture.
HRESULT make_nv12_texture_buffer(ID3D11Device *device, const SurfaceFormat &format,
                                 const DecodedPicture &picture, IMFMediaBuffer **buffer);

// A memory buffer holding the picture as NV12 of the surface size, rows of
// the surface width (system-memory output).
HRESULT make_nv12_memory_buffer(const SurfaceFormat &format, const DecodedPicture &picture,
                                IMFMediaBuffer **buffer);

// A sample with one buffer and the picture's time and duration.
HRESULT make_picture_sample(IMFMediaBuffer *buffer, const FrameTiming &timing, IMFSample **sample);

}  // namespace platform::codecs
