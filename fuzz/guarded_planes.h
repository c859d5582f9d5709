// Memory for fuzzed planes: each arena sits between two inaccessible pages, and
// a plane is placed either flush against the trailing one (catches reads and
// writes past its end) or right after the leading one (catches those before
// its start). Arenas are mapped once and reused for every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorix::fuzz {

class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (capacity + page_ - 1) / page_ * page_;
    mapped_ = usable_ + 2 * page_;
    void *base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) fail("mmap");
    base_ = static_cast<uint8_t *>(base);
    if (mprotect(base_ + page_, usable_, PROT_READ | PROT_WRITE) != 0) fail("mprotect");
  }
  ~GuardedArena() { munmap(base_, mapped_); }
  GuardedArena(const GuardedArena &) = delete;
  GuardedArena &operator=(const GuardedArena &) = delete;

  size_t capacity() const { return usable_; }

  // `size` bytes touching the trailing guard page (at_end) or the leading one.
  uint8_t *place(size_t size, bool at_end) {
    if (size > usable_) fail("plane larger than its arena");
    return at_end ? base_ + page_ + usable_ - size : base_ + page_;
  }

 private:
  [[noreturn]] static void fail(const char *what) {
    std::fprintf(stderr, "guarded arena: %s failed\n", what);
    std::abort();
  }

  uint8_t *base_ = nullptr;
  size_t page_ = 0;
  size_t usable_ = 0;
  size_t mapped_ = 0;
};

}  // namespace quorix::fuzz
