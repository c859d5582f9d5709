// A codec object together with its codec lock (rank 5 of lock_hierarchy.h).
// The transform that made it and the work in progress on it share it, so a
// type change that replaces the codec never pulls it from under that work.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform::codecs {

template <typename Codec>
class GuardedCodec {
 public:
  // The codec, locked for as long as the access lives.
  class Access {
   public:
    explicit Access(GuardedCodec &guarded) : lock_(guarded.mutex_), codec_(guarded.codec_) {}
    Codec *operator->() const { return &codec_; }
    Codec &operator*() const { return codec_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Codec &codec_;
  };

  template <typename... Args>
  explicit GuardedCodec(Args &&...args) : codec_(std::forward<Args>(args)...) {}
  GuardedCodec(const GuardedCodec &) = delete;
  GuardedCodec &operator=(const GuardedCodec &) = delete;

  Access lock() { return Access(*this); }

 private:
  std::mutex mutex_;  // the codec lock
  Codec codec_;
};

template <typename Codec>
using SharedCodec = std::shared_ptr<GuardedCodec<Codec>>;

}  // namespace platform::codecs
