// A count of Media Foundation start-ups not yet given back. The encoder keeps
// one of its own on its worker; the AAC shims share one between decoder and
// encoder, used from any thread. The count is atomic so that concurrent
// start-ups and shut-downs never lose one.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorix::mfhost {

class StartupCount {
 public:
  constexpr StartupCount() noexcept = default;
  StartupCount(const StartupCount &) = delete;
  StartupCount &operator=(const StartupCount &) = delete;

  // Joins the multithreaded apartment (a thread in a single-threaded one
  // fails) and starts Media Foundation; on success the count grows by one.
  bool start() noexcept;

  // Gives back one start-up: when the count is above 0, takes one away and
  // shuts Media Foundation down; otherwise does nothing.
  void stop() noexcept;

  int32_t held() const noexcept { return count_.load(); }

 private:
  std::atomic<int32_t> count_{0};
};

// Holds one start-up of a count for the length of a scope.
class StartupHold {
 public:
  explicit StartupHold(StartupCount &count) noexcept : count_(count), started_(count.start()) {}
  ~StartupHold() {
    if (started_) count_.stop();
  }
  StartupHold(const StartupHold &) = delete;
  StartupHold &operator=(const StartupHold &) = delete;

  bool started() const noexcept { return started_; }

  // The start-up now belongs to the caller (a handle that lives on), who
  // gives it back with StartupCount::stop().
  void hand_over() noexcept { started_ = false; }

 private:
  StartupCount &count_;
  bool started_;
};

}  // namespace quorix::mfhost
