// Handles kept alive across fuzz inputs, one per configuration, as a host
// keeps a decoder or encoder for a whole session instead of making one per
// stream: making a shim handle (Media Foundation start-up, a device, codec
// threads) costs far more than what one input does with it. Each input
// leaves its handle as a host leaves it between streams (drained, its output
// taken); a handle is made afresh after kInputsPerHandle inputs, when an
// input asks for it, or when the pool is full and it is the least recently
// used.
//
// The pool is never destroyed: handles still in it at exit stay reachable
// (no leak report) and are not torn down while the process's statics go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <utility>

namespace quorix::fuzz {

template <typename Key, typename Handle>
class HandlePool {
 public:
  using Destroy = void (*)(Handle *);

  static constexpr uint32_t kInputsPerHandle = 4096;

  HandlePool(size_t capacity, Destroy destroy) : capacity_(capacity), destroy_(destroy) {}
  HandlePool(const HandlePool &) = delete;
  HandlePool &operator=(const HandlePool &) = delete;

  // The handle of `key` for one input: the kept one, or a new one from
  // `make()` (null when it cannot be made) when there is none, when `fresh`
  // asks for one or when the kept one has served its inputs.
  template <typename Make>
  Handle *take(const Key &key, bool fresh, Make make) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (!(entry->key == key)) continue;
      if (fresh || entry->inputs >= kInputsPerHandle) {
        destroy_(entry->handle);
        entries_.erase(entry);
        break;
      }
      ++entry->inputs;
      entries_.splice(entries_.begin(), entries_, entry);
      return entry->handle;
    }
    Handle *handle = make();
    if (!handle) return nullptr;
    if (entries_.size() == capacity_) {
      destroy_(entries_.back().handle);
      entries_.pop_back();
    }
    entries_.push_front({key, handle, 1});
    return handle;
  }

  // Destroys the handle of `key` now (the input ends it, as a host that
  // closes a session with output still queued).
  void destroy(const Key &key) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (!(entry->key == key)) continue;
      destroy_(entry->handle);
      entries_.erase(entry);
      return;
    }
  }

 private:
  struct Entry {
    Key key;
    Handle *handle;
    uint32_t inputs;
  };

  size_t capacity_;
  Destroy destroy_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace quorix::fuzz
