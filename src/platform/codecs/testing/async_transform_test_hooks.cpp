#include "platform/codecs/testing/async_transform_test_hooks.h"

#include <mutex>
#include <utility>

#include "platform/codecs/seams.h"

namespace platform::codecs {
namespace {

// A hook that a test sets and the engine thread runs, outside the hook's lock.
class Hook {
 public:
  void set(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  void run() {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook();
  }

 private:
  std::mutex mutex_;
  std::function<void()> hook_;
};

Hook pickup_hook;
Hook codec_work_hook;

}  // namespace

void seams::async_work_picked_up() {
  pickup_hook.run();
}
void seams::async_codec_working() {
  codec_work_hook.run();
}

void test::set_worker_pickup_hook(std::function<void()> hook) {
  pickup_hook.set(std::move(hook));
}
void test::set_codec_work_hook(std::function<void()> hook) {
  codec_work_hook.set(std::move(hook));
}

}  // namespace platform::codecs
