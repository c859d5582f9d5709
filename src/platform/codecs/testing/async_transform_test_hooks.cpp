#include "platform/codecs/testing/async_transform_test_hooks.h"

#include <mutex>
#include <utility>

#include "platform/codecs/seams.h"

namespace platform::codecs {
namespace {

std::mutex pickup_hook_mutex;
std::function<void()> pickup_hook;

}  // namespace

void seams::async_work_picked_up() {
  std::function<void()> hook;
  {
    std::lock_guard lock(pickup_hook_mutex);
    hook = pickup_hook;
  }
  if (hook) hook();
}

void test::set_worker_pickup_hook(std::function<void()> hook) {
  std::lock_guard lock(pickup_hook_mutex);
  pickup_hook = std::move(hook);
}

}  // namespace platform::codecs
