// COM and Media Foundation start-up on the worker, with the encoder's own
// start-up count: every successful MFStartup is matched by one MFShutdown.
#pragma once

#include <cstdint>

namespace quorix::mfenc {

// Joins the multithreaded apartment (a thread in a single-threaded one fails)
// and starts Media Foundation; on success the start-up count grows by one.
bool start_media_foundation() noexcept;

// Gives back one start-up: if the count is above 0, decrements it and shuts
// Media Foundation down.
void stop_media_foundation() noexcept;

// Successful start-ups not yet given back (worker only).
int32_t media_foundation_start_count() noexcept;

// Holds one start-up for the length of a scope.
class MediaFoundationScope {
 public:
  MediaFoundationScope() noexcept : started_(start_media_foundation()) {}
  ~MediaFoundationScope() {
    if (started_) stop_media_foundation();
  }
  MediaFoundationScope(const MediaFoundationScope &) = delete;
  MediaFoundationScope &operator=(const MediaFoundationScope &) = delete;
  bool started() const noexcept { return started_; }

 private:
  bool started_;
};

}  // namespace quorix::mfenc
