// A COM object that calls back when its last reference goes: kept in a
// sample's attributes, it tells when the sample itself goes.
#pragma once

#include <functional>
#include <utility>

#include "platform/emu/com_object.h"

namespace quorix::test {

class ReleaseWatcher final : public platform::emu::ComObject<IUnknown> {
 public:
  explicit ReleaseWatcher(std::function<void()> on_release) : on_release_(std::move(on_release)) {}
  ~ReleaseWatcher() override { on_release_(); }

 private:
  std::function<void()> on_release_;
};

// Attribute key under which a sample keeps its watcher.
inline constexpr GUID kReleaseWatcherKey = {
    0x5d1e7a40, 0x2b8c, 0x4f31, {0x9a, 0x6e, 0x13, 0x57, 0x9b, 0xdf, 0x24, 0x68}};

}  // namespace quorix::test
