// The NV12 staging ring of the texture path: up to four render targets that
// the video processor converts host textures into, each handed to the
// encoder in turn. Its rules live here: when a slot is idle, the busy
// streak, and the slot forced when the encoder never lets go.
#pragma once

#include <cstdint>
#include <optional>

#include "common/com_ref.h"
#include "platform/d3d11.h"

namespace quorix::mfenc {

class StagingRing {
 public:
  static constexpr int kSlots = 4;
  // Conversions in a row that find no idle slot before one is forced.
  static constexpr int32_t kForceAfter = 3;

  ID3D11Texture2D *texture(int slot) const { return slots_[slot].texture.get(); }
  ID3D11VideoProcessorOutputView *output_view(int slot) const {
    return slots_[slot].output_view.get();
  }
  // Keeps a new slot's texture and output view, and measures its idle count:
  // the texture's reference count with nobody but the ring holding it.
  void fill(int slot, ComRef<ID3D11Texture2D> texture,
            ComRef<ID3D11VideoProcessorOutputView> output_view);

  // The slot for the next conversion: the first idle slot from the next slot
  // on; or, when this is the third conversion in a row to find none, a forced
  // slot (the first from the next slot on whose texture is not
  // `last_submitted`, else the first with a texture), which the encoder may
  // still be reading. Nothing when every slot is held (back-pressure). The
  // next slot moves past the slot chosen.
  std::optional<int> choose(ID3D11Texture2D *last_submitted);

  int32_t next_slot() const { return next_slot_; }
  int32_t busy_streak() const { return busy_streak_; }

  // An event query that tells when the GPU has finished a conversion.
  ComRef<ID3D11Query> completion_query;

  void release_completion_query() noexcept { completion_query.reset(); }
  // Output view, then texture, of slot 0 to 3.
  void release_slots() noexcept;

 private:
  struct Slot {
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11VideoProcessorOutputView> output_view;
    int32_t idle_count = 0;
  };

  // Nobody but the ring holds the slot's texture: not the encoder's sample
  // (through its surface buffer), not the last submitted texture.
  bool idle(int slot) const;

  Slot slots_[kSlots];
  int32_t next_slot_ = 0;
  int32_t busy_streak_ = 0;
};

}  // namespace quorix::mfenc
