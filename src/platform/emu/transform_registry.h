// The transforms MFTEnumEx can list. The platform's own transforms are added
// once, on first use, by register_builtin_transforms, which the transform
// catalogue of the platform library defines (the registry knows no codec);
// tests add their own through test_hooks.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mf.h"

namespace platform::emu {

// Makes a new transform, or fails (an activation failure).
using TransformFactory = std::function<HRESULT(IMFTransform **transform)>;

struct TransformEntry {
  GUID category = GUID_NULL;
  // What kind of transform this is, in MFTEnumEx's terms: MFT_ENUM_FLAG_SYNCMFT
  // or MFT_ENUM_FLAG_ASYNCMFT, optionally with MFT_ENUM_FLAG_HARDWARE (hardware
  // transforms are asynchronous), MFT_ENUM_FLAG_LOCALMFT,
  // MFT_ENUM_FLAG_TRANSCODE_ONLY or MFT_ENUM_FLAG_FIELDOFUSE. An enumeration
  // lists an entry only when its flags ask for each of these the entry has
  // (a transcode-only entry needs MFT_ENUM_FLAG_TRANSCODE_ONLY, and so on).
  UINT32 flags = MFT_ENUM_FLAG_SYNCMFT;
  std::vector<MFT_REGISTER_TYPE_INFO> input_types;
  std::vector<MFT_REGISTER_TYPE_INFO> output_types;
  std::wstring friendly_name;  // empty: the activation object has no name attribute
  TransformFactory factory;
  // Preference under MFT_ENUM_FLAG_SORTANDFILTER: lower comes first, ties in
  // registration order.
  int order = 0;
};

// Whether an enumeration with `request` flags lists an entry with `entry` flags.
bool enumeration_lists(UINT32 entry, UINT32 request);

// Whether a type filter (null: no filter; GUID_NULL parts match anything)
// matches one of an entry's registered types.
bool type_filter_matches(const MFT_REGISTER_TYPE_INFO *filter,
                         const std::vector<MFT_REGISTER_TYPE_INFO> &types);

class TransformRegistry {
 public:
  using Id = std::uint64_t;

  // The process-wide registry, with the built-in transforms registered.
  static TransformRegistry &instance();

  TransformRegistry() = default;
  TransformRegistry(const TransformRegistry &) = delete;
  TransformRegistry &operator=(const TransformRegistry &) = delete;

  Id add(TransformEntry entry);
  bool remove(Id id);

  // The entries an MFTEnumEx call lists, in the order it lists them.
  std::vector<std::shared_ptr<const TransformEntry>> find(
      REFGUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *input_type,
      const MFT_REGISTER_TYPE_INFO *output_type) const;

 private:
  struct Slot {
    Id id;
    bool builtin;
    std::shared_ptr<const TransformEntry> entry;
  };

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  Id next_id_ = 1;
  bool adding_builtins_ = false;
};

// Adds the platform's own transforms; runs once, on the registry's first use.
void register_builtin_transforms(TransformRegistry &registry);

}  // namespace platform::emu
