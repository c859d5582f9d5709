// Memory whose last byte sits right before an inaccessible page, so any read
// past the end of a plane faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace quorix::test {

class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (capacity + page - 1) / page * page;
    mapped_ = usable_ + page;
    void *base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<uint8_t *>(base);
    if (mprotect(base_ + usable_, page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedArena() { munmap(base_, mapped_); }
  GuardedArena(const GuardedArena &) = delete;
  GuardedArena &operator=(const GuardedArena &) = delete;

  // A block of `size` bytes ending exactly at the guard page.
  uint8_t *tail(size_t size) {
    if (size > usable_) throw std::length_error("arena too small");
    return base_ + usable_ - size;
  }

 private:
  uint8_t *base_ = nullptr;
  size_t usable_ = 0;
  size_t mapped_ = 0;
};

}  // namespace quorix::test
