#include "mfenc/staging_ring.h"

namespace quorix::mfenc {
namespace {

// The count a Release reports after an AddRef: what the object has now.
int32_t reference_count(IUnknown *object) {
  object->AddRef();
  return static_cast<int32_t>(object->Release());
}

}  // namespace

void StagingRing::fill(int slot, ComRef<ID3D11Texture2D> texture,
                       ComRef<ID3D11VideoProcessorOutputView> output_view) {
  Slot &s = slots_[slot];
  s.texture = std::move(texture);
  s.output_view = std::move(output_view);
  s.idle_count = reference_count(s.texture.get());
}

bool StagingRing::idle(int slot) const {
  const Slot &s = slots_[slot];
  return reference_count(s.texture.get()) == s.idle_count;
}

std::optional<int> StagingRing::choose(ID3D11Texture2D *last_submitted) {
  std::optional<int> chosen;
  for (int i = 0; i < kSlots && !chosen; ++i) {
    const int slot = (next_slot_ + i) % kSlots;
    if (slots_[slot].texture && idle(slot)) chosen = slot;
  }
  if (chosen) {
    busy_streak_ = 0;
  } else if (++busy_streak_ >= kForceAfter) {
    busy_streak_ = 0;
    std::optional<int> any;
    for (int i = 0; i < kSlots && !chosen; ++i) {
      const int slot = (next_slot_ + i) % kSlots;
      if (!slots_[slot].texture) continue;
      if (!any) any = slot;
      if (slots_[slot].texture.get() != last_submitted) chosen = slot;
    }
    if (!chosen) chosen = any;
  }
  if (chosen) next_slot_ = (*chosen + 1) % kSlots;
  return chosen;
}

void StagingRing::release_slots() noexcept {
  for (Slot &s : slots_) {
    s.output_view.reset();
    s.texture.reset();
  }
}

}  // namespace quorix::mfenc
