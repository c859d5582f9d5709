// A decoder's output surfaces, as hardware decoders keep them: one NV12
// texture array on the bound device whose slices are the surfaces. A sample
// names a surface (its buffer is the array with the slice as subresource);
// the surface stays in use while that sample lives, and a decoder that needs
// one waits until a sample goes rather than overwrite a picture still held.
// libavcodec may decode a picture's luma straight into a free surface: the
// surface is then held by the decoder too, for as long as libavcodec keeps
// the picture (as a reference, say).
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
  // Surfaces in use (named by a live sample, acquired and not yet in one, or
  // held by the decoder).
  UINT in_use() const;
  UINT size() const { return static_cast<UINT>(surfaces_in_use_.size()); }

  // Where libavcodec writes a picture's luma: the start of a free surface,
  // now held by the decoder, and the bytes from there to the slice's end. Nothing unless more than
  // kKeptForOutput other surfaces are free: pictures decoded elsewhere still find one.
  struct DecoderSurface {
    UINT index;
    uint8_t *luma;
    size_t bytes;
  };
  std::optional<DecoderSurface> acquire_for_decoder();
  // libavcodec let go of the picture in surface `index`.
  void release_from_decoder(UINT index);
  // The decoder-held surface whose luma starts at `luma`, now also acquired
  // (as try_acquire) for the picture's sample; nothing for other memory.
  std::optional<UINT> claim_decoded(const uint8_t *luma);
  // Whether a surface may still come back to try_acquire: one that neither
  // the decoder holds nor `named_here` (surfaces whose samples only the
  // waiting call could give out) lists.
  bool may_come_back(const std::vector<bool> &named_here) const;
  // Counts every surface that comes back and every wake(): read it before
  // try_acquire, then wait_for_change(counted) loses no return between them.
  uint64_t changes() const;
  // Waits until changes() differs from `counted`.
  void wait_for_change(uint64_t counted);
  // Wakes every wait_for_change (the waiter then looks again whether it may wait).
  void wake();

  // Writes the picture into surface `index` (acquired; its chroma only when
  // `luma_in_place`, as claim_decoded found it) and makes the sample that
  // names it, with the picture's time; the surface is free again when the
  // sample goes. On failure the surface is free again at once.
  HRESULT make_sample(UINT index, const DecodedPicture &picture, bool luma_in_place,
                      IMFSample **sample);

  // Surfaces the decoder leaves free for pictures it decoded elsewhere.
  static constexpr UINT kKeptForOutput = 2;

 private:
  struct SurfaceUse {
    uint8_t holds = 0;     // try_acquire and claim_decoded, until the sample goes
    bool decoder = false;  // libavcodec holds the picture decoded into it
    bool free() const { return holds == 0 && !decoder; }
  };

  void release(UINT index);
  uint8_t *luma_of(UINT index) const { return base_ + slice_bytes_ * index; }

  const ComRef<ID3D11Texture2D> surfaces_;
  const SurfaceFormat format_;
  uint8_t *base_ = nullptr;  // the array's memory: slices of slice_bytes_
  size_t slice_bytes_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<SurfaceUse> surfaces_in_use_;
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
