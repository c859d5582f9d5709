#include "platform/emu/transform_registry.h"

#include <algorithm>
#include <cstdlib>

#include "platform/emu/seams.h"

namespace platform::emu {

bool enumeration_lists(UINT32 entry, UINT32 request) {
  // No kind asked for: synchronous transforms, local ones included.
  if ((request & MFT_ENUM_FLAG_ALL) == 0) request |= MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT;
  UINT32 kind = MFT_ENUM_FLAG_SYNCMFT;
  if (entry & MFT_ENUM_FLAG_HARDWARE) {
    kind = MFT_ENUM_FLAG_HARDWARE;
  } else if (entry & MFT_ENUM_FLAG_ASYNCMFT) {
    kind = MFT_ENUM_FLAG_ASYNCMFT;
  }
  if (!(request & kind)) return false;
  for (UINT32 opt_in :
       {MFT_ENUM_FLAG_LOCALMFT, MFT_ENUM_FLAG_TRANSCODE_ONLY, MFT_ENUM_FLAG_FIELDOFUSE}) {
    if ((entry & opt_in) && !(request & opt_in)) return false;
  }
  return true;
}

bool type_filter_matches(const MFT_REGISTER_TYPE_INFO *filter,
                         const std::vector<MFT_REGISTER_TYPE_INFO> &types) {
  if (!filter) return true;
  auto part_matches = [](const GUID &wanted, const GUID &offered) {
    return wanted == GUID_NULL || wanted == offered;
  };
  return std::any_of(types.begin(), types.end(), [&](const MFT_REGISTER_TYPE_INFO &type) {
    return part_matches(filter->guidMajorType, type.guidMajorType) &&
           part_matches(filter->guidSubtype, type.guidSubtype);
  });
}

TransformRegistry &TransformRegistry::instance() {
  static TransformRegistry registry;
  static std::once_flag builtins_registered;
  std::call_once(builtins_registered, [] {
    {
      std::lock_guard lock(registry.mutex_);
      registry.adding_builtins_ = true;
    }
    register_builtin_transforms(registry);
    std::lock_guard lock(registry.mutex_);
    registry.adding_builtins_ = false;
  });
  return registry;
}

TransformRegistry::Id TransformRegistry::add(TransformEntry entry) {
  auto shared = std::make_shared<const TransformEntry>(std::move(entry));
  std::lock_guard lock(mutex_);
  const Id id = next_id_++;
  slots_.push_back({id, adding_builtins_, std::move(shared)});
  return id;
}

bool TransformRegistry::remove(Id id) {
  std::shared_ptr<const TransformEntry> removed;  // destroyed after the lock
  std::lock_guard lock(mutex_);
  auto it =
      std::find_if(slots_.begin(), slots_.end(), [&](const Slot &slot) { return slot.id == id; });
  if (it == slots_.end()) return false;
  removed = std::move(it->entry);
  slots_.erase(it);
  return true;
}

std::vector<std::shared_ptr<const TransformEntry>> TransformRegistry::find(
    REFGUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *input_type,
    const MFT_REGISTER_TYPE_INFO *output_type) const {
  std::vector<std::shared_ptr<const TransformEntry>> found;
  {
    std::lock_guard lock(mutex_);
    for (const Slot &slot : slots_) {
      const TransformEntry &entry = *slot.entry;
      if (slot.builtin && seams::builtin_hidden(entry)) continue;
      if (!(entry.category == category) || !enumeration_lists(entry.flags, flags)) continue;
      if (!type_filter_matches(input_type, entry.input_types)) continue;
      if (!type_filter_matches(output_type, entry.output_types)) continue;
      found.push_back(slot.entry);
    }
  }
  if (flags & MFT_ENUM_FLAG_SORTANDFILTER) {
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a->order < b->order; });
  }
  return found;
}

}  // namespace platform::emu
